/*
 * Builds a photo's file name from its post and keeps the names of one album apart. The caption is
 * tidied and cut first, then joined to the day and made safe as a path component. Each name handed
 * out is remembered in folded form in taken_, so a result depends on the calls made before it on
 * the same namer.
 */
#include "service/photo_names.h"

#include "platform/codepage.h"
#include "service/path_component.h"
#include "service/photo_date.h"
#include "service/photo_save.h"

namespace fotoloom {
namespace {

bool isSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' ||
         c == u'\f' || c == 0x3000 || c == 0x00A0;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }

// Only a key for taken_; the name handed out keeps its letter case.
std::u16string folded(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t &c : key) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  return key;
}

// ".jpg" of "abc.jpg"; empty for a name without a dot past its start.
std::u16string_view extensionOf(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos || dot == 0 ? std::u16string_view{}
                                                      : name.substr(dot);
}

} // namespace

std::u16string nameCaption(std::u16string_view caption) {
  std::u16string text;
  std::size_t characters = 0;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < caption.size() && characters < kCaptionCharacters;
       ++i) {
    if (isSpace(caption[i])) {
      // A run of spaces is only noted here and written once another character follows, so none
      // opens the text.
      pendingSpace = !text.empty();
      continue;
    }
    if (pendingSpace) {
      text += u' ';
      pendingSpace = false;
      // The space counts too: as the 60th character it ends the text, and the loop below takes it
      // off again.
      if (++characters == kCaptionCharacters) {
        break;
      }
    }
    text += caption[i];
    // Both halves are copied in one step and counted once, so the cut cannot split a pair.
    if (isHighSurrogate(caption[i]) && i + 1 < caption.size()) {
      text += caption[++i];
    }
    ++characters;
  }
  while (!text.empty() && text.back() == u' ') {
    text.pop_back();
  }
  return text;
}

std::u16string idPhotoName(const PhotoEntry &entry) {
  return toPathComponentW(entry.picName);
}

std::u16string PostPhotoNamer::nameFor(const PhotoEntry &entry) {
  const std::u16string caption = nameCaption(entry.caption);
  std::u16string stem;
  std::u16string extension;
  if (caption.empty()) {
    stem = idPhotoName(entry);
    extension = extensionOf(stem);
    // The insert both tests the name and reserves it.
    if (taken_.insert(folded(stem)).second) {
      return stem;
    }
    // "x.jpg" becomes "x", so that the number can go before the extension.
    stem.resize(stem.size() - extension.size());
  } else {
    const std::u16string day =
        entry.date ? platform::wideFromUtf8(serviceDay(*entry.date) + " ")
                   : u"";
    stem = toPathComponentW(day + caption);
    extension = toPathComponentW(extensionOf(entry.picName));
  }
  std::u16string name = withSuffixW(stem, extension);
  // A taken id name is built once more without a number, fails again and moves on to " (2)".
  for (int number = 2; !taken_.insert(folded(name)).second; ++number) {
    const std::string digits = " (" + std::to_string(number) + ")";
    name = withSuffixW(stem, std::u16string(digits.begin(), digits.end()) +
                                 extension);
  }
  return name;
}

} // namespace fotoloom
