#include "platform/xmp_sidecar.h"

namespace platform {

std::u16string xmpSidecarPath(std::u16string_view photoPath) {
  return std::u16string(photoPath) + u".xmp";
}

} // namespace platform
