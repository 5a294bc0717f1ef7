#include "platform/curl_carrier_linux.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

namespace platform::winhttp {
namespace {

// Enough for the download's ten workers on a few hosts.
constexpr std::size_t kMaxIdleCarriers = 32;

std::atomic<long> created{0};

void initializeCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class SharedCaches {
public:
  SharedCaches() {
    initializeCurl();
    share_ = curl_share_init();
    if (share_ == nullptr)
      return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    // TLS sessions stay with each carrier: resuming one OpenSSL session on
    // several threads at once races inside OpenSSL.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  // The share lives as long as the process: easy handles in idle carriers
  // still refer to it at exit.
  CURLSH *get() const { return share_; }

private:
  static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self) {
    static_cast<SharedCaches *>(self)->mutexFor(data).lock();
  }
  static void unlock(CURL *, curl_lock_data data, void *self) {
    static_cast<SharedCaches *>(self)->mutexFor(data).unlock();
  }
  std::mutex &mutexFor(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return mutexes_[index < mutexes_.size() ? index : 0];
  }

  CURLSH *share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

class Pool {
public:
  std::unique_ptr<Carrier> take(const std::string &origin) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if ((*it)->origin == origin) {
        std::unique_ptr<Carrier> carrier = std::move(*it);
        idle_.erase(std::next(it).base());
        return carrier;
      }
    }
    return nullptr;
  }
  void put(std::unique_ptr<Carrier> carrier) {
    std::unique_ptr<Carrier> evicted;
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(carrier));
      if (idle_.size() > kMaxIdleCarriers) {
        evicted = std::move(idle_.front());
        idle_.pop_front();
      }
    }
    // Closing the evicted connection happens outside the lock.
  }

private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<Carrier>> idle_; // most recent at the back
};

CURLSH *caches();

Pool &pool() {
  // The caches first, so that they outlive the pool's easy handles at exit.
  caches();
  static Pool instance;
  return instance;
}

CURLSH *caches() {
  static SharedCaches instance;
  return instance.get();
}

} // namespace

CURLSH *sharedCaches() { return caches(); }

Carrier::Carrier() {
  initializeCurl();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  created.fetch_add(1, std::memory_order_relaxed);
}

Carrier::~Carrier() {
  detach();
  if (easy_ != nullptr)
    curl_easy_cleanup(easy_);
  if (multi_ != nullptr)
    curl_multi_cleanup(multi_);
}

CURL *Carrier::freshEasy() {
  if (used_ && !attached_) {
    if (easy_ != nullptr)
      curl_easy_cleanup(easy_);
    easy_ = curl_easy_init();
    used_ = false;
  }
  return easy_;
}

bool Carrier::attach() {
  if (attached_)
    return true;
  attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  used_ = used_ || attached_;
  return attached_;
}

void Carrier::detach() {
  if (attached_)
    curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
}

std::unique_ptr<Carrier> takeCarrier(const std::string &origin) {
  if (std::unique_ptr<Carrier> carrier = pool().take(origin))
    return carrier;
  auto carrier = std::make_unique<Carrier>();
  if (!carrier->valid())
    return nullptr;
  carrier->origin = origin;
  return carrier;
}

void returnCarrier(std::unique_ptr<Carrier> carrier) {
  if (!carrier || !carrier->valid())
    return;
  carrier->detach();
  pool().put(std::move(carrier));
}

long carriersCreated() { return created.load(std::memory_order_relaxed); }

} // namespace platform::winhttp
