#include <windows.h>

#include "platform/xmp_sidecar.h"

namespace platform {

bool xmpSidecarsAvailable() { return false; }

bool writeXmpSidecar(std::u16string_view, const PhotoStory &) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

} // namespace platform
