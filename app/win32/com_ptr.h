// ComPtr: owns one reference of a COM interface. ComApartment: the COM
// initialisation of the calling thread, for as long as it lives.
//
// Threads: a ComPtr belongs to the thread that uses the object (the window's
// thread here); ComApartment to the thread that made it.
#pragma once

#include <objbase.h>

#include <utility>

namespace fotoloom {

template <class Interface> class ComPtr {
public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr &) = delete;
  ComPtr &operator=(const ComPtr &) = delete;
  ComPtr(ComPtr &&other) noexcept : object_(std::exchange(other.object_, {})) {}
  ComPtr &operator=(ComPtr &&other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  Interface *get() const { return object_; }
  Interface *operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // For the calls that hand out a new reference: releases the one held.
  Interface **put() {
    reset();
    return &object_;
  }

  void reset() {
    if (object_ != nullptr)
      std::exchange(object_, nullptr)->Release();
  }

private:
  Interface *object_ = nullptr;
};

class ComApartment {
public:
  ComApartment()
      : initialised_(SUCCEEDED(CoInitializeEx(
            nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialised_)
      CoUninitialize();
  }
  ComApartment(const ComApartment &) = delete;
  ComApartment &operator=(const ComApartment &) = delete;

private:
  const bool initialised_;
};

} // namespace fotoloom
