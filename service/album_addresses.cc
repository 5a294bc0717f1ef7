#include "service/album_addresses.h"

#include <algorithm>

#include "platform/codepage.h"
#include "service/name_nuls.h"
#include "service/service_hosts.h"

namespace fotoloom {
namespace {

// The cache breakers the service's own pages send; any value is accepted.
constexpr std::string_view kAlbumListStamp = "1518144634634";
constexpr std::string_view kLikesStamp = "1518145168058";
constexpr std::string_view kPhotosStamp = "151814825928";

// '/', '?', '#' and '%' are not kept, so a name cannot end its segment early. Bytes from 0x80 up
// are not kept either.
bool keptInSegment(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The argument must begin with '/', as nothing is put between it and the host.
std::string onAlbumHost(std::string_view pathAndQuery) {
  return "https://" + albumHost() + std::string(pathAndQuery);
}

// `bytes` with each byte that `kept` refuses as "%XX".
std::string percentEncoded(std::string_view bytes,
                           bool (*kept)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (kept(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

// `text` as UTF-8, each byte that may not stand in a segment as "%XX".
std::string percentEncodedSegment(std::u16string_view text) {
  std::u16string sent(text);
  std::replace(sent.begin(), sent.end(), kNulInName, u'\0');
  return percentEncoded(platform::utf8Text(sent), keptInSegment);
}

// A query value with every byte but letters, digits and "-._~" as "%XX",
// so that no "&", "#" or "=" in it can change the query.
std::string queryValue(std::string_view value) {
  return percentEncoded(value, [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~';
  });
}

} // namespace

std::string albumListAddress(std::string_view uid, std::int32_t page) {
  return onAlbumHost("/albums/get_all?uid=" + queryValue(uid) +
                     "&page=" + std::to_string(page) +
                     "&count=20&__rnd=" + std::string(kAlbumListStamp));
}

std::string likesPageAddress(std::string_view uid, std::int32_t page) {
  return onAlbumHost("/likes/get_photos?uid=" + queryValue(uid) +
                     "&page=" + std::to_string(page) +
                     "&count=20&__rnd=" + std::string(kLikesStamp));
}

std::string albumPageAddress(std::string_view uid, std::string_view albumId,
                             std::string_view type, std::int32_t page) {
  return onAlbumHost("/photos/get_all?uid=" + queryValue(uid) +
                     "&album_id=" + queryValue(albumId) + "&count=32&page=" +
                     std::to_string(page) + "&type=" + queryValue(type) +
                     "&__rnd=" + std::string(kPhotosStamp));
}

// `picHost` must bring its own scheme, as none is added. A name that is already encoded is encoded
// again: "%20" becomes "%2520".
std::string photoAddress(std::string_view picHost, std::string_view sizeSegment,
                         std::u16string_view picName) {
  return std::string(picHost) + "/" + std::string(sizeSegment) + "/" +
         percentEncodedSegment(picName);
}

} // namespace fotoloom
