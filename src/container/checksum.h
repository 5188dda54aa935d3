// A 64-bit checksum of a stream of bytes, for the rollback journal: XXH64
// (seed 0), fed in pieces of any size, so bytes are summed while they are
// copied anyway. Not cryptographic: it tells damage and other bytes from
// the expected ones, not a forgery.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace omf::container {

class Checksum64 {
 public:
  Checksum64();

  void Update(const unsigned char* data, std::size_t len);
  // A number, as its 8 little-endian bytes.
  void Update64(std::uint64_t value);
  // The checksum of everything given so far; more may follow.
  std::uint64_t Value() const;

  // The checksum of one piece of bytes.
  static std::uint64_t Of(const unsigned char* data, std::size_t len) {
    Checksum64 sum;
    sum.Update(data, len);
    return sum.Value();
  }

 private:
  std::array<std::uint64_t, 4> lanes_{};
  std::array<unsigned char, 32> stripe_{};  // bytes that do not fill a stripe yet
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace omf::container
