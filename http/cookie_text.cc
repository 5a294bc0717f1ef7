/*
 * Reads cookies out of raw response headers and keeps them in one stored text of the form "; a=1;
 * b=2; ". The separator at both ends matters: lookups search for "; name=" and need a following
 * separator to find where a pair ends, so text from elsewhere goes through framedCookieText first.
 * Pairs taken from headers by setCookiePairs have the form that mergeSetCookiePairs expects, while
 * mergeCookiePairs and removeCookiePairs take a plain cookie text. These three edit the stored
 * text in place and answer whether it changed.
 */
#include "http/cookie_text.h"

#include "http/header_text.h"

namespace fotoloom {
namespace {

constexpr std::string_view kSeparator = "; ";

// Where the stored pair of the cookie whose key ("; name=") starts at `key`
// ends: the next "; " after the key, or npos.
std::size_t storedPairEnd(const std::string &cookies, std::size_t key,
                          std::size_t keyLength) {
  // Starting behind the key also handles an empty value: in "; a=; b=2; " the search starts at 4
  // and finds the separator right there.
  return cookies.find(kSeparator, key + keyLength);
}

// The separator in front keeps a name from matching the tail of a longer one: "id" gives "; id=",
// which does not occur in "; uid=5; ".
std::string keyOf(std::string_view name) {
  std::string key(kSeparator);
  key += name;
  key += '=';
  return key;
}

} // namespace

std::vector<std::string> setCookiePairs(std::string_view rawHeaders) {
  constexpr std::string_view kName = "Set-Cookie:";
  std::vector<std::string> pairs;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = findNoCase(rawHeaders, kName, from);
    if (at == std::string_view::npos)
      break;
    const std::size_t start = at + kName.size();
    const std::size_t lineEnd = rawHeaders.find("\r\n", start);
    if (lineEnd == std::string_view::npos)
      break;
    const std::size_t semicolon = rawHeaders.find(';', start);
    // A missing semicolon is npos, the largest value, so the line end wins. "Set-Cookie: a=1;
    // path=/" yields "a=1", without the attributes.
    const std::size_t end = semicolon < lineEnd ? semicolon : lineEnd;
    pairs.emplace_back(
        trimLeadingBlanks(rawHeaders.substr(start, end - start)));
    // The next search goes on behind this pair, so several headers give their pairs in the order
    // received.
    from = end;
  }
  return pairs;
}

bool isCookieDeletion(std::string_view pair) {
  // "=deleted" has 8 characters; on a shorter pair the subtraction below would wrap around.
  if (pair.size() < 8)
    return false;
  const std::string_view tail = pair.substr(pair.size() - 8);
  return tail == "=deleted" || tail == "=DELETED" || tail == "=Deleted";
}

std::string setCookieValue(std::string_view rawHeaders, std::string_view name) {
  if (rawHeaders.empty())
    return {};
  std::string key = "Set-Cookie: " + std::string(name) + "=";
  std::size_t at = findNoCase(rawHeaders, key);
  // The spelling with one space after the colon is tried first, then the one with none. An absent
  // cookie and an empty value both answer "".
  if (at == std::string_view::npos) {
    key = "Set-Cookie:" + std::string(name) + "=";
    at = findNoCase(rawHeaders, key);
  }
  if (at == std::string_view::npos)
    return {};
  const std::size_t start = at + key.size();
  const std::size_t lineEnd = rawHeaders.find("\r\n", start);
  if (lineEnd == std::string_view::npos)
    return {};
  const std::size_t semicolon = rawHeaders.find(';', start);
  const std::size_t end = semicolon < lineEnd ? semicolon : lineEnd;
  return std::string(rawHeaders.substr(start, end - start));
}

std::string cookiePairs(std::string_view cookies) {
  // Cuts two characters off either end without looking at them, so the text must be framed: ";
  // a=1; " has 7 characters and gives the 3 of "a=1". A bare "; " holds no pair.
  if (cookies.size() < 4)
    return {};
  return std::string(cookies.substr(2, cookies.size() - 4));
}

std::string framedCookieText(std::string_view text) {
  std::string framed(text);
  if (!framed.starts_with(kSeparator))
    framed.insert(0, kSeparator);
  if (!framed.ends_with(kSeparator)) {
    // back() is valid even for empty input, because the separator was inserted above. "a=1;" needs
    // only the space, "a=1" both characters.
    if (framed.back() != ';')
      framed += ';';
    framed += ' ';
  }
  return framed;
}

std::string findCookie(std::string_view cookies, std::string_view name,
                       bool withName) {
  if (name.empty())
    return {};
  const std::string key = keyOf(name);
  const std::size_t at = cookies.find(key);
  if (at == std::string_view::npos)
    return {};
  // In "; uid=5; " the pair starts at 2 and ends at 7, giving "uid=5" with the name; the key is 6
  // long, so without the name the result is "5".
  const std::size_t pairStart = at + kSeparator.size();
  const std::size_t end = cookies.find(';', pairStart + name.size());
  if (end == std::string_view::npos)
    return {};
  const std::size_t start = withName ? pairStart : at + key.size();
  return std::string(cookies.substr(start, end - start));
}

// The pieces are views into the text, which must outlive them. A semicolon at the end produces one
// more piece, and an empty text still gives one, so callers have to cope with empty pieces.
std::vector<std::string_view> cookiePieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semicolon = text.find(';', start);
    pieces.push_back(trimLeadingBlanks(text.substr(
        start, semicolon == std::string_view::npos ? std::string_view::npos
                                                   : semicolon - start)));
    if (semicolon == std::string_view::npos)
      break;
    start = semicolon + 1;
  }
  return pieces;
}

bool mergeCookiePairs(std::string &cookies, std::string_view text) {
  if (text.empty())
    return false;
  bool changed = false;
  // The pieces point into text, so text must not refer to the string being edited. Merging "a=2;
  // b=3" into "; a=1; " replaces the first pair and appends the second: "; a=2; b=3; ".
  for (std::string_view piece : cookiePieces(text)) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos)
      continue;
    const std::string key = keyOf(piece.substr(0, equals));
    const std::size_t at = cookies.find(key);
    if (at == std::string::npos) {
      cookies += piece;
      cookies += kSeparator;
      changed = true;
      continue;
    }
    const std::size_t end = storedPairEnd(cookies, at, key.size());
    if (end == std::string::npos)
      continue;
    const std::size_t pairStart = at + kSeparator.size();
    // An identical pair is left alone, so that it does not count as a change.
    if (std::string_view(cookies).substr(pairStart, end - pairStart) != piece) {
      cookies.replace(pairStart, end - pairStart, piece);
      changed = true;
    }
  }
  return changed;
}

bool removeCookiePairs(std::string &cookies, std::string_view names) {
  if (names.empty())
    return false;
  bool changed = false;
  for (std::string_view piece : cookiePieces(names)) {
    // Both "a" and "a=1" name the cookie a: without an equals sign substr takes the whole piece,
    // and a value is ignored.
    const std::string key = keyOf(piece.substr(0, piece.find('=')));
    const std::size_t at = cookies.find(key);
    if (at == std::string::npos)
      continue;
    const std::size_t end = cookies.find(kSeparator, at + kSeparator.size());
    if (end == std::string::npos)
      continue;
    // Removes the separator in front of the pair and keeps the one behind, so the text stays
    // framed: "; a=1; b=2; " becomes "; b=2; ", and removing the last pair leaves "; ".
    cookies.erase(at, end - at);
    changed = true;
  }
  return changed;
}

bool mergeSetCookiePairs(std::string &cookies,
                         const std::vector<std::string> &pairs,
                         bool keepOnClear) {
  bool changed = false;
  // Pairs are applied in order, so a later one for the same name acts on the result of the earlier
  // one.
  for (const std::string &pair : pairs) {
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos)
      continue;
    const bool deletion = isCookieDeletion(pair);
    const std::string key = keyOf(std::string_view(pair).substr(0, equals));
    const std::size_t at = cookies.find(key);
    if (at == std::string::npos) {
      // Deleting a cookie that is not stored must not add "name=deleted" as a new pair.
      if (deletion)
        continue;
      cookies += pair;
      cookies += kSeparator;
      changed = true;
      continue;
    }
    // With keepOnClear an empty value leaves the stored cookie as it is; without it, "a=" replaces
    // "a=1". A cookie not yet stored was added above, even when empty.
    if (keepOnClear && equals + 1 == pair.size())
      continue;
    const std::size_t end = storedPairEnd(cookies, at, key.size());
    if (end == std::string::npos)
      continue;
    if (deletion) {
      if (keepOnClear)
        continue;
      cookies.erase(at, end - at);
      changed = true;
      continue;
    }
    const std::size_t pairStart = at + kSeparator.size();
    if (std::string_view(cookies).substr(pairStart, end - pairStart) != pair) {
      cookies.replace(pairStart, end - pairStart, pair);
      changed = true;
    }
  }
  return changed;
}

} // namespace fotoloom
