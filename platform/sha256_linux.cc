#include "platform/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace platform {

struct Sha256::State {
  struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context{EVP_MD_CTX_new()};

  void begin() {
    // Without a context or the algorithm no digest could ever be true;
    // there is nothing sensible to go on with.
    if (!context ||
        EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
      std::abort();
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->begin(); }

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() &&
      EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1)
    std::abort();
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
      length != digest.size())
    std::abort();
  state_->begin();
  return digest;
}

} // namespace platform
