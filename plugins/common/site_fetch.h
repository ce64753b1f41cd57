// Fetching and cleaning that every site's rules share.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"

// Fetches one address and reports the status code (0 without an answer).
// The plug-ins pass FetchFromSite; the fuzz targets and benchmarks pass a
// stand-in that returns a page held in memory.
using PageFetch = Bytes (*)(std::string_view url, int32_t* status);

// A plain GET through the template's HTTP client.
Bytes FetchFromSite(std::string_view url, int32_t* status);

// Whether the site gave a page to read: only a success (2xx) is the page
// asked for. An HTTP error or no answer at all (0) never is, whatever its
// body holds, since error pages carry titles and links of their own; nor is
// a redirect that reached us unfollowed (none given, or one to plain http
// that the client refuses), whose body is at best a "moved" notice.
inline bool SiteAnswered(int32_t status) { return status >= 200 && status <= 299; }

// A cover comes only from a named address that answered 200: a missing path
// would fetch the site's front page, and an error page is no picture.
Bytes FetchCover(PageFetch fetch, const Text& address);

// Replaces every occurrence of `from` that starts on a character, never one
// inside a double-byte character. One pass, so a chapter with thousands of
// line breaks costs no more than its length.
Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
