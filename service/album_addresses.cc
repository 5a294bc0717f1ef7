#include "service/album_addresses.h"

#include "service/service_hosts.h"

namespace fotoloom {
namespace {

// The cache breakers the service's own pages send; any value is accepted.
constexpr std::string_view kAlbumListStamp = "1518144634634";
constexpr std::string_view kLikesStamp = "1518145168058";
constexpr std::string_view kPhotosStamp = "151814825928";

std::string onAlbumHost(std::string_view pathAndQuery) {
  return "https://" + albumHost() + std::string(pathAndQuery);
}

} // namespace

std::string albumListAddress(std::string_view uid, std::int32_t page) {
  return onAlbumHost("/albums/get_all?uid=" + std::string(uid) +
                     "&page=" + std::to_string(page) +
                     "&count=20&__rnd=" + std::string(kAlbumListStamp));
}

std::string likesPageAddress(std::string_view uid, std::int32_t page) {
  return onAlbumHost("/likes/get_photos?uid=" + std::string(uid) +
                     "&page=" + std::to_string(page) +
                     "&count=20&__rnd=" + std::string(kLikesStamp));
}

std::string albumPageAddress(std::string_view uid, std::string_view albumId,
                             std::string_view type, std::int32_t page) {
  return onAlbumHost("/photos/get_all?uid=" + std::string(uid) +
                     "&album_id=" + std::string(albumId) + "&count=32&page=" +
                     std::to_string(page) + "&type=" + std::string(type) +
                     "&__rnd=" + std::string(kPhotosStamp));
}

} // namespace fotoloom
