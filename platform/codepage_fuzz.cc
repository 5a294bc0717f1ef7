// Feeds arbitrary bytes to both code pages and arbitrary UTF-16 back, and
// traps when the size protocol, a round trip or the UTF-16 produced is wrong.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/codepage.h"

namespace {

void check(bool condition) {
  if (!condition)
    __builtin_trap();
}

std::u16string decode(UINT page, const std::string &bytes) {
  if (bytes.empty())
    return {};
  const int size = static_cast<int>(bytes.size());
  const int needed =
      MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
  check(needed > 0 && needed <= size);
  std::u16string wide(needed, u'\0');
  if (needed > 1)
    check(MultiByteToWideChar(page, 0, bytes.data(), size, wide.data(),
                              needed - 1) == 0);
  check(MultiByteToWideChar(page, 0, bytes.data(), size, wide.data(), needed) ==
        needed);
  return wide;
}

std::string encode(UINT page, const std::u16string &wide) {
  if (wide.empty())
    return {};
  const int size = static_cast<int>(wide.size());
  const int needed = WideCharToMultiByte(page, 0, wide.data(), size, nullptr, 0,
                                         nullptr, nullptr);
  check(needed >= size && needed <= 3 * size);
  std::string bytes(needed, '\0');
  check(WideCharToMultiByte(page, 0, wide.data(), size, bytes.data(), needed,
                            nullptr, nullptr) == needed);
  return bytes;
}

bool wellFormed(const std::u16string &wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 1 == wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] >= 0xE000)
        return false;
      ++i;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size > (1 << 16))
    return 0;
  const std::string bytes(reinterpret_cast<const char *>(data), size);

  // UTF-8: the result is well-formed and survives a round trip.
  const std::u16string fromUtf8 = decode(CP_UTF8, bytes);
  check(wellFormed(fromUtf8));
  check(decode(CP_UTF8, encode(CP_UTF8, fromUtf8)) == fromUtf8);

  // 936: after one pass through the code page, text is stable.
  const std::string once = encode(936, decode(936, bytes));
  check(encode(936, decode(936, once)) == once);
  check(platform::utf8Text(once) == encode(CP_UTF8, decode(936, once)));

  // Arbitrary UTF-16 to UTF-8 and back: equal but for lone surrogates.
  std::u16string wide(size / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const std::u16string back = decode(CP_UTF8, encode(CP_UTF8, wide));
  check(back.size() == wide.size() && wellFormed(back));
  if (wellFormed(wide))
    check(back == wide);
  return 0;
}
