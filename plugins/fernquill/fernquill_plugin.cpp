// The Fernquill plug-in library: its site values and the four exports.
#include "platform/codepage.h"
#include "plugins/common/plugin_module.h"
#include "plugins/fernquill/fernquill_rules.h"

struct Fernquill {
  static PluginInfoValues InfoValues() {
    // The domain claims every host of the site, the cover host among them.
    return {"Fernquill", "1.2.0", "Orvane",
            platform::Utf8ToGbk("添加Fernquill(www.fernquill.example)站内小说搜索，查看"),
            "fernquill.example", ""};
  }
  static Text ScrapeSearch(const Text& keyword, int32_t page) {
    return fernquill::ScrapeSearch(keyword, page);
  }
  static Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly) {
    return fernquill::ScrapeBook(url, withCover, latestOnly);
  }
  static Text ScrapeChapter(const Text& url) { return fernquill::ScrapeChapter(url); }
};

QV_PLUGIN_EXPORTS(Fernquill)
