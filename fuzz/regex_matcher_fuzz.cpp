// RegexMatcher with each of the sites' patterns over any page: the first
// byte picks the pattern, the rest is the GBK subject. Every group of every
// match is read with its position, as the rules and the host would.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/common/regex_matcher.h"

namespace {
const char* const kPatterns[] = {
    "<tr id=\"nr\">[\\s\\S]*?f=\"(.*?)\">(.*?)</a>[\\s\\S]*?k\">(.*?)</a>[\\s\\S]*?\">(.*?)</td>"
    "[\\s\\S]*?\">(\\d*)</td>[\\s\\S]*?\"center\">(.*?)</td>",
    "<li class=\"chapter\"><a href=\"(.*?)\">(.*?)</a></li>",
    "<a href=\".*?\">(\\d+)</a>",
    "<li[\\s\\S]*?blue\">(.*?)</i>[\\s\\S]*?<a href=\"/xs/(\\d*)/index.html\">(.*?)</a>"
    "[\\s\\S]*?<a href=\".*?\">(.*?)</a>[\\s\\S]*?\">(.*?)</div>[\\s\\S]*?time\">"
    "(\\d*-\\d*-\\d* \\d*:\\d*)</[\\s\\S]*?</li>",
    "<li ><a href=\"(.*?)\">(.*?)</a></li>",
    "<img src=\"(.*?)\" class[\\s\\S]*?href=\"(.*?)\" title=\"(.*?)\" class[\\s\\S]*?desc\">"
    "([\\s\\S]*?)</p>[\\s\\S]*?<span>\\s+(.*?)\\s+</span>[\\s\\S]*?title\">(.*?)</span>"
    "[\\s\\S]*?title\">(.*?)</span>[\\s\\S]*?_blank\">(.*?)</a>",
    "<dd><a href=\"(/\\d*_\\d*/\\d*.html)\"[ class=\"empty\"]*>(.*?)</a></dd>",
};
constexpr size_t kCount = sizeof kPatterns / sizeof kPatterns[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string subject(reinterpret_cast<const char*>(data) + 1, size - 1);
  RegexMatcherPtr m(RegexMatcher::Construct());
  if (!m->Execute(kPatterns[data[0] % kCount], subject)) std::abort();  // every site pattern compiles
  int32_t groups = m->SubMatchCount();
  for (int32_t i = 1; i <= m->MatchCount(); ++i) {
    int32_t pos = -2;
    Text whole = m->MatchText(i, &pos);
    if (pos < -1 || (pos >= 0 && static_cast<size_t>(pos) > subject.size())) std::abort();
    for (int32_t g = 1; g <= groups; ++g) {
      Text part = m->SubMatchText(i, g, &pos);
      if (part.size() > whole.size() + 2 * subject.size()) std::abort();
    }
  }
  m->Replace("[$1|$&|$$]");
  return 0;
}
