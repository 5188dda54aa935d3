// SHA-256 through OpenSSL's EVP interface, which picks the processor's
// SHA or vector instructions where there are any.
#include "platform/sha256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/error.h"

namespace omf {
namespace {

// Takes the oldest queued OpenSSL error as text (at most 256 bytes, "unknown reason" when the
// queue is empty), then clears the queue so that a later failure on this thread does not report a
// stale code.
[[noreturn]] void Fail(const char* step) {
  const unsigned long code = ERR_get_error();
  char reason[256] = "unknown reason";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  throw Error(std::string("SHA-256: ") + step + " failed: " + reason);
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
  void Start() {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) Fail("EVP_DigestInit_ex");
  }
};

// Fail throws from the body after state_ is built, so state_'s destructor still frees a context
// that was made.
Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr) Fail("EVP_MD_CTX_new");
  state_->Start();
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t n) {
  if (n > 0 && EVP_DigestUpdate(state_->context, data, n) != 1) Fail("EVP_DigestUpdate");
}

Sha256::Digest Sha256::Final() {
  Digest digest{};
  unsigned int length = 0;
  // A length other than 32 bytes counts as a failure of the final step, so a Digest is never
  // returned partly filled.
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    Fail("EVP_DigestFinal_ex");
  }
  // Restarting here keeps Final's promise that the hash starts over empty, so one object can hash
  // the next stream without being rebuilt.
  state_->Start();
  return digest;
}

}  // namespace omf
