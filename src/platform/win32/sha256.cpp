// SHA-256 through the system's CNG (BCrypt), which uses the processor's
// SHA instructions where there are any.
#include "platform/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "platform/error.h"

namespace omf {
namespace {

// Throws Error naming the BCrypt call that failed and its NTSTATUS as "0x" followed by eight
// upper-case hex digits.
[[noreturn]] void Fail(const char* step, NTSTATUS status) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(status));
  throw Error(std::string("SHA-256: ") + step + " failed: status " + code);
}

}  // namespace

// Owns the algorithm provider and the current hash object. The destructor releases whichever is
// set, the hash first, so a constructor that throws after the provider opened still closes it.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  void Start() {
    // The system allocates the hash object itself (no buffer given).
    const NTSTATUS status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
      // Reset so that the destructor does not destroy a handle that was never made.
      hash = nullptr;
      Fail("BCryptCreateHash", status);
    }
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const NTSTATUS status = BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    state_->algorithm = nullptr;
    Fail("BCryptOpenAlgorithmProvider", status);
  }
  // A hash is ready once construction ends, so Update can be called at once.
  state_->Start();
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t n) {
  // BCryptHashData takes a 32-bit length.
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
  while (n > 0) {
    // Each piece is at most 2^30 bytes so that it fits the ULONG length; for example, 3 GiB is
    // hashed in three calls.
    const std::size_t piece = std::min(n, kMaxPiece);
    const NTSTATUS status = BCryptHashData(state_->hash, p, static_cast<ULONG>(piece), 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptHashData", status);
    p += piece;
    n -= piece;
  }
}

Sha256::Digest Sha256::Final() {
  Digest digest{};
  const NTSTATUS status = BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptFinishHash", status);
  // The spent hash is destroyed and a new one started, so the same object hashes its next message
  // from empty.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  state_->Start();
  return digest;
}

}  // namespace omf
