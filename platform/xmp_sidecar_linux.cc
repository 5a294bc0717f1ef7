#include <exiv2/exiv2.hpp>

#include <mutex>

#include "platform/file_system.h"
#include "platform/xmp_sidecar.h"

namespace platform {
namespace {

// The toolkit keeps global state: one caller at a time, initialized once.
std::mutex &toolkitMutex() {
  static std::mutex mutex;
  return mutex;
}

bool encodeStory(const PhotoStory &story, std::string &packet) {
  Exiv2::XmpData data;
  if (!story.caption.empty()) {
    Exiv2::LangAltValue description;
    description.value_["x-default"] = story.caption;
    data.add(Exiv2::XmpKey("Xmp.dc.description"), &description);
  }
  if (!story.creator.empty()) {
    Exiv2::XmpArrayValue creator(Exiv2::xmpSeq);
    creator.read(story.creator);
    data.add(Exiv2::XmpKey("Xmp.dc.creator"), &creator);
  }
  if (!story.album.empty()) {
    Exiv2::XmpArrayValue subject(Exiv2::xmpBag);
    subject.read("微博");
    subject.read(story.album);
    data.add(Exiv2::XmpKey("Xmp.dc.subject"), &subject);
    Exiv2::XmpArrayValue hierarchy(Exiv2::xmpBag);
    hierarchy.read("微博|" + story.album);
    data.add(Exiv2::XmpKey("Xmp.lr.hierarchicalSubject"), &hierarchy);
  }
  if (!story.dateTime.empty()) {
    data["Xmp.photoshop.DateCreated"] = story.dateTime;
    data["Xmp.xmp.CreateDate"] = story.dateTime;
  }
  if (!story.source.empty()) {
    data["Xmp.dc.source"] = story.source;
  }
  return Exiv2::XmpParser::encode(packet, data,
                                  Exiv2::XmpParser::useCompactFormat) == 0;
}

} // namespace

bool xmpSidecarsAvailable() { return true; }

bool writeXmpSidecar(std::u16string_view photoPath, const PhotoStory &story) {
  std::string packet;
  try {
    std::lock_guard lock(toolkitMutex());
    static const bool ready = Exiv2::XmpParser::initialize();
    if (!ready || !encodeStory(story, packet)) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  } catch (const Exiv2::AnyError &) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return writeFileAtomically(
      xmpSidecarPath(photoPath),
      {reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size()});
}

} // namespace platform
