/*
 * Reads two addresses from the environment at each call and falls back to built-in ones. The
 * contact page must pass a check of its scheme and is returned as program text, while the sample
 * profile only has to be non-empty and stays UTF-8.
 */
#include "app/settings.h"

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/environment.h"

namespace fotoloom {

namespace {

constexpr std::string_view kDefaultContactPage =
    "https://github.com/fotoloom/fotoloom";
constexpr std::string_view kDefaultSampleProfile =
    "https://weibo.com/u/1000000001";

// UTF-8; empty when not set.
std::string environment(const char *name) {
  return platform::environmentVariable(name).value_or(std::string());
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
  const std::string chosen = environment("FOTOLOOM_CONTACT_PAGE");
  return platform::programText(isWebAddress(chosen) ? std::string_view(chosen)
                                                    : kDefaultContactPage);
}

std::string sampleProfileAddress() {
  const std::string chosen = environment("FOTOLOOM_SAMPLE_PROFILE");
  return chosen.empty() ? std::string(kDefaultSampleProfile) : chosen;
}

} // namespace fotoloom
