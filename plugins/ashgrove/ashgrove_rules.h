// Ashgrove's site rules: how a search, a book and a chapter are fetched from
// the site, which answers under three mirror hosts and serves UTF-8 pages
// (turned into GBK before anything is cut out of them).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"
#include "plugins/common/site_fetch.h"

namespace ashgrove {

using ::FetchFromSite;
using ::PageFetch;

// The address searches go to ("https://" and the mirror named in the
// plug-in's description); books and chapters stay on their own mirror.
const Text& BaseAddress();

Text ScrapeSearch(const Text& keyword, int32_t page, PageFetch fetch = FetchFromSite);
Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly,
                PageFetch fetch = FetchFromSite);
Text ScrapeChapter(const Text& url, PageFetch fetch = FetchFromSite);

}  // namespace ashgrove
