// The album host's addresses: the album list, a page of an album's photos
// and a page of the liked photos, all over HTTPS to albumHost(); and the
// address of one photo on the host that a page names. The values that go
// into a query (uid, album id, type) are percent-encoded but for letters,
// digits and "-._~", so the service's own ids give the addresses they always
// gave and no "&" or "#" in one can change the query.
//
// Threads: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fotoloom {

// Page `page` (from 1) of the owner's album list, 20 albums a page.
std::string albumListAddress(std::string_view uid, std::int32_t page);

// Page `page` of the photos the owner liked, 20 a page.
std::string likesPageAddress(std::string_view uid, std::int32_t page);

// Page `page` of album `albumId` of type `type`, 32 photos a page.
std::string albumPageAddress(std::string_view uid, std::string_view albumId,
                             std::string_view type, std::int32_t page);

// `picHost` + "/" + `sizeSegment` + "/" + `picName`, the name written as
// UTF-8 with every byte that may not stand in a path segment as it is
// percent-encoded ("%3F"), so that "?", "#", "%", "/" or a space in a name
// stays part of the name. Letters, digits, "-._~" and the characters a
// segment allows ("!$&'()*+,;=:@") are kept, so such names give the address
// they always gave.
std::string photoAddress(std::string_view picHost, std::string_view sizeSegment,
                         std::u16string_view picName);

} // namespace fotoloom
