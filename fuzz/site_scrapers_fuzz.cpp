// The three sites' scrapers over any page bytes, with the fetch answered by
// the fuzzer's input: whatever a page holds, every reply is well-formed JSON.
// Byte 0 picks the site and operation (x % 9), byte 1 the flags (bit 0
// withCover, bit 1 latestOnly, bit 2 a 404 answer); the rest is the page.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/json_document.h"
#include "plugins/ashgrove/ashgrove_rules.h"
#include "plugins/fernquill/fernquill_rules.h"
#include "plugins/tanglebrook/tanglebrook_rules.h"

namespace {

std::string_view page;
int32_t answer = 200;

Bytes Fetch(std::string_view, int32_t* status) {
  if (status) *status = answer;
  return Bytes(page);
}

void CheckReply(const Text& reply) {
  JsonDocument* doc = JsonDocument::Construct();
  const bool parsed = doc->Parse(reply);
  doc->Destroy();
  if (!parsed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int which = data[0] % 9;
  const int flags = data[1];
  page = std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2);
  answer = (flags & 4) ? 404 : 200;
  const int cover = flags & 1, latest = (flags >> 1) & 1;
  const Text keyword = "\xD3\xEA";
  switch (which) {
    case 0: CheckReply(tanglebrook::ScrapeSearch(keyword, 1, Fetch)); break;
    case 1: CheckReply(tanglebrook::ScrapeBook("https://www.tanglebrook.example/book/1/", cover, latest, Fetch)); break;
    case 2: CheckReply(tanglebrook::ScrapeChapter("https://www.tanglebrook.example/book/1/1.html", Fetch)); break;
    case 3: CheckReply(fernquill::ScrapeSearch(keyword, 1, Fetch)); break;
    case 4: CheckReply(fernquill::ScrapeBook("https://www.fernquill.example/book/1", cover, latest, Fetch)); break;
    case 5: CheckReply(fernquill::ScrapeChapter("https://www.fernquill.example/book/1/1.html", Fetch)); break;
    case 6: CheckReply(ashgrove::ScrapeSearch(keyword, 1, Fetch)); break;
    case 7: CheckReply(ashgrove::ScrapeBook("https://m.ashgrove.example/1_1/", cover, latest, Fetch)); break;
    default: CheckReply(ashgrove::ScrapeChapter("https://m.ashgrove.example/1_1/1.html", Fetch)); break;
  }
  // The stamp converter sees only digits from the page, but any text must do.
  tanglebrook::TimestampToText(Text(page.substr(0, 24)));
  fernquill::TextAfter(page, "/book/", static_cast<int>(flags) - 128, flags & 8);
  return 0;
}
