// Copies of the short texts that names and numbers mostly are. Internal to
// json/.
//
// Threads: any.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace fotoloom {

// Copies `bytes` bytes, an even count (whole UTF-16 units). Two fixed-size
// copies that may overlap cover a short text without a loop or a call, and
// read and write nothing outside the two ranges; an empty text may come
// without storage, which is then never read.
inline void copyShortUnits(unsigned char *out, const unsigned char *in,
                           std::size_t bytes) {
  const auto pair = [&](auto width) {
    constexpr std::size_t w = decltype(width)::value;
    unsigned char head[w];
    unsigned char tail[w];
    std::memcpy(head, in, w);
    std::memcpy(tail, in + bytes - w, w);
    std::memcpy(out, head, w);
    std::memcpy(out + bytes - w, tail, w);
  };
  if (bytes > 32)
    std::memcpy(out, in, bytes);
  else if (bytes >= 16)
    pair(std::integral_constant<std::size_t, 16>{});
  else if (bytes >= 8)
    pair(std::integral_constant<std::size_t, 8>{});
  else if (bytes >= 4)
    pair(std::integral_constant<std::size_t, 4>{});
  else if (bytes == 2)
    std::memcpy(out, in, 2);
}

} // namespace fotoloom
