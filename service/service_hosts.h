// Where the service lives, and which addresses may see the session cookies.
//
// The login host, the main site and the album host default to the real
// service and can be pointed elsewhere (the demo service, tests) through
// FOTOLOOM_LOGIN_HOST, FOTOLOOM_MAIN_SITE and FOTOLOOM_ALBUM_HOST, each
// "host" or "host:port". A value of another form is ignored.
//
// Session cookies are a secret: they go only over HTTPS and only to the
// service's own hosts (the main site, names below it, the album host).
//
// Threads: any thread; each call reads the environment afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fotoloom {

// "host[:port]" of each host, program text.
std::string loginHost();
std::string mainSite();
std::string albumHost();

// The main site's domain, as the sign-in request names it: mainSite()
// without its port.
std::string mainSiteDomain();

// Whether the session cookies may go to `address`: an https address on the
// main site, a name below it, or the album host, without a user name. The
// address is judged as HttpRequest::open reads it (requestAddress: code-page
// conversion, then WinHTTP's cracking), so the host and port judged are the
// ones the request goes to; a host that is not a plain name (labels of
// letters, digits and dashes joined by dots) is never approved.
bool mayCarryCookies(std::string_view address);

// `address` with its scheme "http" (in any case) replaced by "https"; any
// other address unchanged.
std::string withHttps(std::string_view address);

// The profile page to fetch, over HTTPS with the session cookies, for the
// text that the user typed: a main-site address (http or https, with or
// without the scheme; http becomes https), a bare user id (digits:
// "https://<main site>/u/<id>") or a custom name (letters, digits, "_" and
// "-": "https://<main site>/<name>"). Surrounding blanks are removed. None
// for any other host, port, scheme or form: the text then names no profile
// and nothing may be fetched for it.
std::optional<std::string> profileAddress(std::string_view typed);

// Whether `text` is a user id as the service writes one: digits only.
bool isUserId(std::string_view text);

} // namespace fotoloom
