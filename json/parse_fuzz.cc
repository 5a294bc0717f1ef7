// Arbitrary input through both scanners, then the reads, serializer and
// edits over whatever tree came out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_document.h"

namespace {

void exercise(fotoloom::JsonDocument &d) {
  d.getCount();
  d.getType("[0]");
  d.getString("a.b");
  d.getInteger("[1].[2]");
  d.getLiteralW(u"[0]");
  d.toJsonW();
  d.toJson("", true, false);
  fotoloom::JsonDocument copy = d.cloneNode();
  copy.sortKeys();
  copy.merge("", copy.toJson(), true, true);
  copy.getNode("x.[2]");
  d.clearNode("[0]");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const bool decode = size > 0 && (data[0] & 1) != 0;

  fotoloom::JsonDocument bare;
  bare.parse(bytes, decode);
  exercise(bare);

  // The same bytes as UTF-16 code units, and each byte widened to one unit.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  fotoloom::JsonDocument classic;
  classic.parseW(units, decode);
  exercise(classic);

  const std::u16string widened(bytes.begin(), bytes.end());
  fotoloom::JsonDocument shared = classic;
  shared.parseW(widened, !decode);
  exercise(shared);
  return 0;
}
