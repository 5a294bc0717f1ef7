#include "app/settings.h"

#include <cstdlib>
#include <string_view>

#include "platform/codepage.h"

namespace fotoloom {

namespace {

constexpr std::string_view kDefaultContactPage =
    "https://github.com/fotoloom/fotoloom";
constexpr std::string_view kDefaultSampleProfile =
    "https://weibo.com/u/1000000001";

std::string_view environment(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i])
      return false;
  }
  return true;
}

bool isWebAddress(std::string_view address) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (startsWithNoCase(address, scheme) && address.size() > scheme.size()) {
      return true;
    }
  }
  return false;
}

} // namespace

std::string contactPageAddress() {
  const std::string_view chosen = environment("FOTOLOOM_CONTACT_PAGE");
  return platform::programText(isWebAddress(chosen) ? chosen
                                                    : kDefaultContactPage);
}

std::string sampleProfileAddress() {
  const std::string_view chosen = environment("FOTOLOOM_SAMPLE_PROFILE");
  return std::string(chosen.empty() ? kDefaultSampleProfile : chosen);
}

} // namespace fotoloom
