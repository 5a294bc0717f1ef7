// The cookie text of HttpRequest and the Set-Cookie lines of a response.
//
// A cookie text begins with "; " and every pair in it is followed by "; ";
// the empty text is "; ". Pairs keep the order in which they were first
// added; a cookie is found by "; " + name + "=", with case.
//
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fotoloom {

// The Set-Cookie pairs ("name=value", attributes dropped, leading blanks
// removed) of a raw header block, in order, repeats included.
std::vector<std::string> setCookiePairs(std::string_view rawHeaders);

// A pair ending in "=deleted", "=DELETED" or "=Deleted".
bool isCookieDeletion(std::string_view pair);

// The value of the first Set-Cookie for `name` ("Set-Cookie: name=" or
// "Set-Cookie:name="), untrimmed; empty when absent.
std::string setCookieValue(std::string_view rawHeaders, std::string_view name);

// The pairs of a cookie text without its framing "; " at both ends.
std::string cookiePairs(std::string_view cookies);

// `text` framed as a cookie text: "; " put in front unless there, and ";"
// (when missing) and a blank appended unless it ends with "; ".
std::string framedCookieText(std::string_view text);

// The value of cookie `name` in a cookie text, or "name=value" with
// `withName`; empty when absent.
std::string findCookie(std::string_view cookies, std::string_view name,
                       bool withName);

// `text` split at every ";", each piece without its leading blanks.
std::vector<std::string_view> cookiePieces(std::string_view text);

// Pairs "a=1; b=2" into a cookie text: new names appended, known ones
// replaced in place. True when the text changed.
bool mergeCookiePairs(std::string &cookies, std::string_view text);

// Names "a; b=..." out of a cookie text. True when the text changed.
bool removeCookiePairs(std::string &cookies, std::string_view names);

// A response's Set-Cookie pairs into a cookie text: unknown names appended
// (deletions skipped), known ones replaced or, for a deletion, removed; with
// `keepOnClear` a deletion or an empty value leaves a known cookie alone.
// True when the text changed.
bool mergeSetCookiePairs(std::string &cookies,
                         const std::vector<std::string> &pairs,
                         bool keepOnClear);

} // namespace fotoloom
