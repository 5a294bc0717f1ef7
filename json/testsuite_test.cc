// Every file of the shared JSON test suite through both scanners and the
// serializer (the sanitizers watch for faults), and the accepted documents
// whose outermost value is a container checked against a strict reading of
// their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

namespace fs = std::filesystem;

// Runs the JSON documents of a folder, found through an environment variable, through JsonDocument
// in two ways. The first test feeds the files to parse and parseW with escape decoding off and on,
// then checks that a rejected text leaves no children and that an accepted one serializes to a
// stable text. The second test takes files named y_ whose text starts with a bracket, lets
// StrictReader build an Expected tree, and has expectHolds walk that tree and the document in
// step. Both tests depend on suiteFiles for a sorted list, and both fail when there is nothing to
// check.
fs::path suiteFolder() {
  const char *data = std::getenv("FOTOLOOM_TEST_DATA_DIR");
  return fs::path(data != nullptr ? data : "") / "json_testsuite" /
         "test_parsing";
}

// Binary mode keeps line ends and control bytes as they are on disk. A file that cannot be opened
// reads as empty.
std::string readBytes(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first call measures and the second fills a buffer of that size. MultiByteToWideChar treats a
// zero length as an error, so empty input returns before it. With an explicit length no terminator
// is added.
std::u16string fromUtf8(const std::string &bytes) {
  if (bytes.empty())
    return {};
  const int size = static_cast<int>(bytes.size());
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
  std::u16string text(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), units);
  return text;
}

// Joins byte pairs low byte first, so 2D 4E becomes 0x4E2D, and drops one trailing NUL, the
// terminator that utf16Bytes appends. An odd last byte is ignored.
std::u16string fromBytes(const Utf16Bytes &bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  if (!text.empty() && text.back() == u'\0')
    text.pop_back();
  return text;
}

// A value as a strict JSON reader sees it, with the store's conventions:
// texts end at their first NUL, a repeated name replaces the earlier value in
// its place, and numbers are integers unless written with a point, an
// exponent or a sign after the first character.
struct Expected {
  // Null is also the result for the literal null, which read() returns without setting a kind.
  JsonKind kind = JsonKind::Null;
  std::u16string text;
  double real = 0;
  std::int64_t integer = 0;
  bool flag = false;
  std::u16string name; // as a member of its object; empty in an array
  std::vector<Expected> children;
};

// Recursive descent over one cursor, p_. The first nullopt passes up through all levels, and the
// cursor is not rewound, so a reader serves for one document() call. It holds a view, so the text
// must outlive it.
class StrictReader {
public:
  explicit StrictReader(std::u16string_view text) : s_(text) {}

  std::optional<Expected> document() {
    std::optional<Expected> value = read();
    // Blanks may follow the value but nothing else may: "[1] x" stops with p_ at the x and is
    // refused.
    blanks();
    if (!value || p_ != s_.size())
      return std::nullopt;
    return value;
  }

private:
  void blanks() {
    while (p_ < s_.size() && (s_[p_] == u' ' || s_[p_] == u'\t' ||
                              s_[p_] == u'\n' || s_[p_] == u'\r'))
      ++p_;
  }
  // Blanks are skipped even when the unit does not match, but the unit itself stays. That lets a
  // failed test for a comma be followed by one for the closing bracket.
  bool eat(char16_t unit) {
    blanks();
    if (p_ < s_.size() && s_[p_] == unit) {
      ++p_;
      return true;
    }
    return false;
  }
  // Needs p_ within the text, which read() has checked. Near the end substr gives a shorter piece,
  // which compares unequal. What follows the word is left to the caller: in "[nullx]" the x fails
  // the test for the closing bracket.
  bool literal(std::u16string_view word) {
    if (s_.substr(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  std::optional<Expected> read() {
    blanks();
    if (p_ >= s_.size())
      return std::nullopt;
    Expected value;
    const char16_t c = s_[p_];
    if (c == u'{') {
      ++p_;
      value.kind = JsonKind::Object;
      // The empty object is settled here because the loop demands a member after each comma, which
      // is how {"a":1,} is refused.
      if (eat(u'}'))
        return value;
      do {
        // string() expects the quote right at p_, and eat() stops directly after a comma, so
        // blanks before a later name are skipped here.
        blanks();
        std::optional<std::u16string> name = string();
        if (!name || !eat(u':'))
          return std::nullopt;
        std::optional<Expected> member = read();
        if (!member)
          return std::nullopt;
        auto same = std::find_if(
            value.children.begin(), value.children.end(),
            [&](const Expected &entry) { return entry.name == *name; });
        member->name = std::move(*name);
        if (same != value.children.end())
          *same = std::move(*member);
        else
          value.children.push_back(std::move(*member));
      } while (eat(u','));
      return eat(u'}') ? std::optional(value) : std::nullopt;
    }
    if (c == u'[') {
      ++p_;
      value.kind = JsonKind::Array;
      if (eat(u']'))
        return value;
      do {
        std::optional<Expected> element = read();
        if (!element)
          return std::nullopt;
        value.children.push_back(std::move(*element));
      } while (eat(u','));
      return eat(u']') ? std::optional(value) : std::nullopt;
    }
    if (c == u'"') {
      std::optional<std::u16string> text = string();
      if (!text)
        return std::nullopt;
      value.kind = JsonKind::String;
      value.text = std::move(*text);
      return value;
    }
    if (literal(u"null"))
      return value;
    const bool isTrue = literal(u"true");
    if (isTrue || literal(u"false")) {
      value.kind = JsonKind::Bool;
      value.flag = isTrue;
      return value;
    }
    // Any other character ends up here too, and number() refuses it because it finds an empty run.
    // This also rejects the bracket after a trailing comma in an array.
    return number();
  }

  std::optional<std::u16string> string() {
    if (p_ >= s_.size() || s_[p_] != u'"')
      return std::nullopt;
    ++p_;
    std::u16string text;
    // An escape is consumed whole inside the loop, so the quote of \" never ends the text.
    while (p_ < s_.size() && s_[p_] != u'"') {
      char16_t unit = s_[p_++];
      if (unit == u'\\') {
        if (p_ >= s_.size())
          return std::nullopt;
        const char16_t e = s_[p_++];
        switch (e) {
        case u'b':
          unit = 8;
          break;
        case u't':
          unit = 9;
          break;
        case u'n':
          unit = 10;
          break;
        case u'f':
          unit = 12;
          break;
        case u'r':
          unit = 13;
          break;
        case u'"':
        case u'\\':
        case u'/':
          unit = e;
          break;
        case u'u': {
          if (p_ + 4 > s_.size())
            return std::nullopt;
          // Four digits build one unit: 4e2d goes 0x4, 0x4E, 0x4E2, 0x4E2D. A surrogate pair is
          // two such escapes and is stored as two units, with no check that they match.
          unit = 0;
          for (int k = 0; k < 4; ++k) {
            const char16_t h = s_[p_++];
            const int digit = h >= u'0' && h <= u'9'   ? h - u'0'
                              : h >= u'a' && h <= u'f' ? h - u'a' + 10
                              : h >= u'A' && h <= u'F' ? h - u'A' + 10
                                                       : -1;
            if (digit < 0)
              return std::nullopt;
            unit = static_cast<char16_t>(unit * 16 + digit);
          }
          break;
        }
        default:
          return std::nullopt;
        }
      }
      text.push_back(unit);
    }
    if (p_ >= s_.size())
      return std::nullopt;
    ++p_;
    // The cut at the NUL waits until the closing quote is passed, so the cursor is right for what
    // follows. Without a NUL, find gives npos and the whole text is kept.
    return text.substr(0, text.find(u'\0'));
  }

  std::optional<Expected> number() {
    const std::size_t start = p_;
    while (p_ < s_.size() &&
           std::u16string_view(u"+-.eE0123456789").find(s_[p_]) !=
               std::u16string_view::npos)
      ++p_;
    if (p_ == start)
      return std::nullopt;
    // The run holds ASCII characters alone, so narrowing them to char loses nothing.
    const std::string token(s_.begin() + static_cast<std::ptrdiff_t>(start),
                            s_.begin() + static_cast<std::ptrdiff_t>(p_));
    Expected value;
    // The search for a sign starts at index 1, so "-5" stays an integer while "1E+2" is real.
    const bool real = token.find_first_of(".eE") != std::string::npos ||
                      token.find_first_of("+-", 1) != std::string::npos;
    value.kind = real ? JsonKind::Real : JsonKind::Integer;
    // Both fields are filled whatever the kind, because a comparison by value reads real for
    // integers too. strtoll clamps an overflowing integer to the 64-bit limits, as toInteger does.
    value.real = std::strtod(token.c_str(), nullptr);
    value.integer = std::strtoll(token.c_str(), nullptr, 10);
    return value;
  }

  std::u16string_view s_;
  std::size_t p_ = 0;
};

bool isNumber(int kind) {
  return kind == static_cast<int>(JsonKind::Integer) ||
         kind == static_cast<int>(JsonKind::Real);
}

// `anyNumberKind`: reals may have become integers (the serializer writes an
// integral real without a point), so numbers compare by value alone.
void expectHolds(const JsonDocument &actual, const Expected &expected,
                 const std::string &where, bool anyNumberKind = false) {
  // The traces nest with the recursion, so a failure shows the path of child indexes down to the
  // value, such as "/0/2".
  SCOPED_TRACE(where);
  if (anyNumberKind && isNumber(static_cast<int>(expected.kind))) {
    ASSERT_TRUE(isNumber(actual.getType()));
    EXPECT_NEAR(actual.getReal(), expected.real,
                std::abs(expected.real) * 1e-12);
    return;
  }
  ASSERT_EQ(actual.getType(), static_cast<int>(expected.kind));
  switch (expected.kind) {
  case JsonKind::String:
    EXPECT_EQ(fromBytes(actual.getStringW()), expected.text);
    break;
  case JsonKind::Bool:
    EXPECT_EQ(actual.getBool(), expected.flag);
    break;
  case JsonKind::Integer:
    EXPECT_EQ(actual.getInteger(), expected.integer);
    break;
  case JsonKind::Real:
    // The tolerance is relative because toReal works through rounded products and quotients and
    // may differ from strtod in the last digits. For 1500 it allows 1.5e-9; for zero it allows no
    // difference.
    EXPECT_NEAR(actual.getReal(), expected.real,
                std::abs(expected.real) * 1e-12);
    break;
  case JsonKind::Array:
  case JsonKind::Object: {
    // A different count must stop here, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(actual.getCount(), static_cast<int>(expected.children.size()));
    std::vector<JsonDocument> children;
    actual.getChildren("", children);
    std::vector<Utf16Bytes> keys;
    actual.getKeysW(u"", keys);
    for (std::size_t i = 0; i < expected.children.size(); ++i) {
      if (expected.kind == JsonKind::Object) {
        // Comparing by position checks member order as well, including that a repeated name kept
        // its first place.
        EXPECT_EQ(fromBytes(keys[i]), expected.children[i].name);
      }
      expectHolds(children[i], expected.children[i],
                  where + "/" + std::to_string(i), anyNumberKind);
    }
    break;
  }
  // Null carries no value, so the kind check above is enough.
  default:
    break;
  }
}

std::vector<fs::path> suiteFiles() {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (const auto &entry : fs::directory_iterator(suiteFolder(), error))
    if (entry.is_regular_file())
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(TestSuite, EveryFileScansAndSerializesSafely) {
  const std::vector<fs::path> files = suiteFiles();
  ASSERT_FALSE(files.empty()) << suiteFolder();
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = readBytes(file);
    const std::u16string text = fromUtf8(bytes);
    for (const bool decode : {false, true}) {
      JsonDocument bare;
      const bool bareScanned = bare.parse(bytes, decode);
      JsonDocument classic;
      const bool classicScanned = classic.parseW(text, decode);
      // The pairs hold pointers, so the checks run on the parsed documents themselves and not on
      // copies.
      for (const auto &[scanned, document] :
           {std::pair{bareScanned, &bare},
            std::pair{classicScanned, &classic}}) {
        if (!scanned) {
          EXPECT_EQ(document->getCount(), 0);
          continue;
        }
        // What the serializer writes reads back to the same tree.
        const std::u16string written = fromBytes(document->toJsonW());
        JsonDocument again;
        ASSERT_TRUE(again.parseW(written, false));
        EXPECT_EQ(fromBytes(again.toJsonW()), written);
        EXPECT_FALSE(document->toJson("", true).empty());
      }
      JsonDocument target;
      // No result is checked: the merge just has to complete, for bytes that parse rejected as
      // well.
      target.merge("", bytes, decode, true);
    }
  }
}

TEST(TestSuite, AcceptedContainersHoldTheirValues) {
  // Counts the documents compared, so that a missing folder or a filter that matches nothing
  // cannot pass unnoticed.
  int checked = 0;
  for (const fs::path &file : suiteFiles()) {
    const std::string name = file.filename().string();
    if (!name.starts_with("y_"))
      continue;
    const std::u16string text = fromUtf8(readBytes(file));
    // These are the blanks StrictReader skips. The npos test must come before text[first] is read.
    const std::size_t first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string::npos ||
        (text[first] != u'{' && text[first] != u'['))
      continue;
    std::optional<Expected> expected = StrictReader(text).document();
    ASSERT_TRUE(expected.has_value()) << name;

    JsonDocument classic;
    ASSERT_TRUE(classic.parseW(text, true)) << name;
    expectHolds(classic, *expected, name + " parseW");
    JsonDocument reread;
    ASSERT_TRUE(reread.parseW(fromBytes(classic.toJsonW()), false)) << name;
    expectHolds(reread, *expected, name + " reread", true);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

} // namespace
} // namespace fotoloom
