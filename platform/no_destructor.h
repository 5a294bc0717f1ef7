// A static object that is never destroyed, so that threads still running
// while the process exits never reach freed state. Internal to the layer.
#pragma once

#include <new>
#include <utility>

namespace platform {

template <typename T> class NoDestructor {
public:
  template <typename... Args> explicit NoDestructor(Args &&...args) {
    ::new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor &) = delete;
  NoDestructor &operator=(const NoDestructor &) = delete;
  T &operator*() { return *std::launder(reinterpret_cast<T *>(storage_)); }
  T *operator->() { return &**this; }

private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace platform
