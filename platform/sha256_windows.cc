#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "platform/sha256.h"

namespace platform {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;

  void begin() {
    // BCRYPT_SHA256_ALG_HANDLE needs no open provider (Windows 10 on).
    if (!BCRYPT_SUCCESS(BCryptCreateHash(BCRYPT_SHA256_ALG_HANDLE, &hash,
                                         nullptr, 0, nullptr, 0, 0)))
      std::abort();
  }
  ~State() {
    if (hash != nullptr)
      BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->begin(); }

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes at most 4 GiB a call.
  constexpr std::size_t kMost = 1u << 30;
  for (std::size_t at = 0; at < bytes.size(); at += kMost) {
    const std::size_t length = std::min(kMost, bytes.size() - at);
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash,
                                       const_cast<PUCHAR>(bytes.data() + at),
                                       static_cast<ULONG>(length), 0)))
      std::abort();
  }
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(),
                                       static_cast<ULONG>(digest.size()), 0)))
    std::abort();
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  state_->begin();
  return digest;
}

} // namespace platform
