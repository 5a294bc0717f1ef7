/*
 * Hashes with BCrypt: one algorithm provider serves the process, and each Sha256 owns one hash
 * handle made from it. The constructor creates that handle, update feeds it, and finish trades it
 * for a new one, so the object can be used again at once. A failure to create, feed or finish a
 * hash aborts the process.
 */
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "platform/sha256.h"

namespace platform {

namespace {

// The provider, opened once for the process; BCrypt lets every thread make
// hashes from one handle.
class Sha256Provider {
public:
  Sha256Provider() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
            &handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      std::abort();
  }
  ~Sha256Provider() { BCryptCloseAlgorithmProvider(handle_, 0); }
  Sha256Provider(const Sha256Provider &) = delete;
  Sha256Provider &operator=(const Sha256Provider &) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

BCRYPT_ALG_HANDLE sha256Provider() {
  // Made on the first call; C++ lets one thread build it while others wait.
  static const Sha256Provider provider;
  return provider.get();
}

} // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;

  void begin() {
    // Without the system's algorithm no digest could ever be true.
    if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256Provider(), &hash, nullptr, 0,
                                         nullptr, 0, 0)))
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
  // Empty input makes no call. 2.5 GiB goes in as 1, 1 and 0.5 GiB, so each length fits a ULONG.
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
  // A finished hash takes no more data, so it is destroyed before begin overwrites the handle,
  // which would otherwise leak.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  state_->begin();
  return digest;
}

} // namespace platform
