// Test-only: closes a kernel handle when the test scope ends, so that a
// failed assertion leaks nothing.
#pragma once

#include "platform/kernel.h"

namespace platform::testing {

struct Handle {
  explicit Handle(HANDLE value) : value(value) {}
  ~Handle() {
    if (value != nullptr)
      CloseHandle(value);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE value;
};

} // namespace platform::testing
