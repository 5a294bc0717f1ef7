#include "http/request_address.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "http/header_text.h"
#include "http/text_conversion.h"

namespace fotoloom {

std::string withDefaultScheme(std::string_view url) {
  const std::string lower = lowerAscii(url.substr(0, 8));
  if (url.size() < 8 || (lower != "https://" &&
                         std::string_view(lower).substr(0, 7) != "http://"))
    return "http://" + std::string(url);
  return std::string(url);
}

std::optional<RequestAddress> requestAddress(std::string_view url) {
  RequestAddress address;
  address.url = withDefaultScheme(url);

  // The systems' URL crackers differ on fragments, on a query right after
  // the host and on blanks in the host, so the address is made plain here:
  // the fragment never leaves the machine, "h?q" means "h/?q", and a host
  // with a blank or a control character is refused.
  std::string plain = address.url.substr(0, address.url.find('#'));
  const std::size_t hostStart = plain.find("://") + 3;
  const std::size_t hostEnd = plain.find_first_of("/?", hostStart);
  if (hostEnd != std::string::npos && plain[hostEnd] == '?')
    plain.insert(hostEnd, "/");
  const std::string_view authority =
      std::string_view(plain).substr(hostStart, hostEnd - hostStart);
  if (std::any_of(authority.begin(), authority.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
      }))
    return std::nullopt;

  int length = 0;
  const std::vector<std::uint8_t> wideUrl = toWideText(plain, length);
  std::u16string urlText(static_cast<std::size_t>(length), u'\0');
  std::memcpy(urlText.data(), wideUrl.data(), urlText.size() * sizeof(WCHAR));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  parts.dwPasswordLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(urlText.c_str(), static_cast<DWORD>(length), 0, &parts))
    return std::nullopt;

  address.scheme = parts.nScheme;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  address.port = parts.nPort;
  // An empty path is "/"; the query stays (an address like "host?x=1"
  // would lose it otherwise).
  address.object =
      (parts.dwUrlPathLength > 0
           ? std::u16string(parts.lpszUrlPath, parts.dwUrlPathLength)
           : u"/") +
      std::u16string(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  address.hasUserInfo =
      parts.lpszUserName != nullptr || parts.lpszPassword != nullptr;
  return address;
}

} // namespace fotoloom
