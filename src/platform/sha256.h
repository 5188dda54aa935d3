// SHA-256 of a byte stream, fed in pieces of any size.
//
// The system's library does the work, with the processor's SHA
// instructions where it has them: OpenSSL's libcrypto on POSIX systems
// (platform/posix/), the system's CNG (BCrypt) on Windows (platform/win32/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace omf {

class Sha256 {
 public:
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  // Raises omf::Error when the library cannot set up a hash.
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void Update(const void* data, std::size_t n);
  // The digest of everything fed since construction or the last Final;
  // the hash then starts over, empty.
  Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest in lower-case hexadecimal (64 characters), as sha256sum
// prints it.
std::string Sha256Hex(const Sha256::Digest& digest);
// The hexadecimal digest of `n` bytes at `data`.
std::string Sha256Hex(const void* data, std::size_t n);

}  // namespace omf
