// Tanglebrook's site rules: how a search, a book and a chapter are fetched
// from the site and cut out of its GBK pages.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"
#include "plugins/common/site_fetch.h"

namespace tanglebrook {

using ::FetchFromSite;
using ::PageFetch;

// The site's address ("https://" and its host, no trailing "/").
const Text& BaseAddress();

Text ScrapeSearch(const Text& keyword, int32_t page, PageFetch fetch = FetchFromSite);
Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly,
                PageFetch fetch = FetchFromSite);
Text ScrapeChapter(const Text& url, PageFetch fetch = FetchFromSite);

// A time stamp of the search page as date-time text. Ten digits are seconds
// since 1970 shown in UTC+8; anything else is milliseconds since 1970 shown
// in local time ("" outside the range a date can hold).
Text TimestampToText(const Text& stamp);

// The leading decimal integer of a text, full-width characters read as
// their half-width forms; 0 without digits. Saturates instead of overflowing.
long long ReadLeadingInteger(std::string_view text);

}  // namespace tanglebrook
