/*
 * Builds a synthetic album listing as JSON, adding photo records until the text reaches the
 * requested size. One generator with a fixed seed is passed through the helpers, so equal sizes
 * give equal text. Each draw advances it, so adding, removing or reordering a draw alters the
 * values after it.
 */
#include "bench/album_listing.h"

#include <cstdint>
#include <cstdio>

namespace fotoloom::bench {
namespace {

// A small linear congruential generator: the listing must not change
// between runs or machines.
class Numbers {
public:
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The product wraps modulo 2^64. The low bits of such a generator repeat quickly, so only the
    // top 31 are used.
    return state_ >> 33;
  }
  // Gives 0 to bound - 1; the bound must not be zero.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
  std::uint64_t state_ = 20240601;
};

void appendDigits(std::string &out, Numbers &numbers, int count) {
  for (int i = 0; i < count; ++i)
    out += static_cast<char>('0' + numbers.below(10));
}

void appendName(std::string &out, Numbers &numbers, int count) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The - 1 leaves out the terminating null, so 62 characters can be drawn.
  for (int i = 0; i < count; ++i)
    out += kAlphabet[numbers.below(sizeof kAlphabet - 1)];
}

// Common CJK ideographs, written as \u escapes the way the host sends them.
void appendCaption(std::string &out, Numbers &numbers, int characters) {
  // Six characters and the null take 7 bytes; the highest code, 0x9DFF, still has four digits.
  char escape[8];
  for (int i = 0; i < characters; ++i) {
    std::snprintf(escape, sizeof escape, "\\u%04x",
                  static_cast<unsigned>(0x4E00 + numbers.below(0x5000)));
    out += escape;
    if (numbers.below(9) == 0)
      out += i % 2 == 0 ? "\\uff0c" : " #";
  }
}

void appendPhoto(std::string &out, Numbers &numbers, std::uint64_t index) {
  out += "{\"photo_id\":\"49";
  appendDigits(out, numbers, 14);
  out += "\",\"pic_pid\":\"";
  // Made once, 26 characters long, so that the id, the file name and both addresses agree.
  std::string pid = "006";
  appendName(pid, numbers, 4);
  pid += "ly1h";
  appendName(pid, numbers, 15);
  out += pid;
  out += "\",\"pic_host\":\"https:\\/\\/wx";
  out += static_cast<char>('1' + numbers.below(4));
  out += ".sinaimg.cn\",\"pic_name\":\"";
  out += pid;
  out += ".jpg\",\"thumb_url\":\"https:\\/\\/wx1.sinaimg.cn\\/thumb300\\/";
  out += pid;
  out += ".jpg\",\"large_url\":\"https:\\/\\/wx1.sinaimg.cn\\/large\\/";
  out += pid;
  out += ".jpg\",\"caption_render\":\"";
  appendCaption(out, numbers, 8 + static_cast<int>(numbers.below(40)));
  // Fixed leading digits keep the date valid: months 01 to 09, days and hours 10 to 19, minutes 30
  // to 39.
  out += "\",\"created_at\":\"20";
  appendDigits(out, numbers, 2);
  out += "-0";
  out += static_cast<char>('1' + numbers.below(9));
  out += "-1";
  appendDigits(out, numbers, 1);
  out += " 1";
  appendDigits(out, numbers, 1);
  out += ":3";
  appendDigits(out, numbers, 1);
  out += ":0";
  appendDigits(out, numbers, 1);
  out += "\",\"timestamp\":1";
  appendDigits(out, numbers, 9);
  out += ",\"mid\":\"49";
  appendDigits(out, numbers, 14);
  out += "\",\"type\":";
  out += static_cast<char>('1' + numbers.below(3));
  out += ",\"width\":";
  out += std::to_string(640 + numbers.below(3000));
  out += ",\"height\":";
  out += std::to_string(480 + numbers.below(3000));
  out += ",\"is_paid\":false,\"is_private\":";
  out += numbers.below(20) == 0 ? "true" : "false";
  out += ",\"like_count\":";
  out += std::to_string(numbers.below(100000));
  out += ",\"index\":";
  out += std::to_string(index);
  out += "}";
}

} // namespace

std::string albumListing(std::size_t minimumBytes) {
  Numbers numbers;
  std::string out;
  // The extra room takes the record that crosses the limit and the closing text without a
  // reallocation.
  out.reserve(minimumBytes + 4096);
  out += "{\"code\":0,\"msg\":\"\",\"data\":{\"album_id\":\"38";
  appendDigits(out, numbers, 14);
  out += "\",\"caption\":\"\\u5fae\\u535a\\u914d\\u56fe\",\"photo_list\":[";
  std::uint64_t index = 0;
  // Checked only between records, so the last one is whole and a very small size gives an empty
  // list with total 0.
  while (out.size() < minimumBytes) {
    if (index > 0)
      out += ',';
    appendPhoto(out, numbers, index++);
  }
  out += "],\"total\":";
  out += std::to_string(index);
  out += "}}";
  return out;
}

} // namespace fotoloom::bench
