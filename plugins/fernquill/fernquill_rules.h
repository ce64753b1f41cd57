// Fernquill's site rules: how a search, a book and a chapter are fetched
// from the site and cut out of its GBK pages. The site is read through the
// status code: a search needs 200, and a busy chapter (503) is asked again.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"
#include "plugins/common/site_fetch.h"

namespace fernquill {

using ::FetchFromSite;
using ::PageFetch;

// The site's address ("https://" and its host, no trailing "/").
const Text& BaseAddress();

Text ScrapeSearch(const Text& keyword, int32_t page, PageFetch fetch = FetchFromSite);
Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly,
                PageFetch fetch = FetchFromSite);
Text ScrapeChapter(const Text& url, PageFetch fetch = FetchFromSite);

// The text behind one occurrence of the marker. start >= 0: the last
// occurrence with at least start + 1 bytes behind it; start < 0: the first
// one at or after byte position -start (1-based). "" when there is none.
Text TextAfter(std::string_view text, std::string_view marker, int start = 0,
               bool ignoreCase = false);

}  // namespace fernquill
