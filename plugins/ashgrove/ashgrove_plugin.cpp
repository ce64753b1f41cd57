// The Ashgrove plug-in library: its site values and the four exports.
#include "platform/codepage.h"
#include "plugins/ashgrove/ashgrove_rules.h"
#include "plugins/common/plugin_module.h"

// Passed as a type to PluginExports, which calls these members by name, so names and parameter
// lists must fit the calls made there.
struct Ashgrove {
  static PluginInfoValues InfoValues() {
    return {"Ashgrove", "1.2.0", "Orvane",
            platform::Utf8ToGbk("添加Ashgrove(read.ashgrove.example)站内小说搜索，查看"),
            "www.ashgrove.example;m.ashgrove.example;read.ashgrove.example", ""};
  }
  // Leaves out the fetch argument, so the rules load the page through their default,
  // FetchFromSite.
  static Text ScrapeSearch(const Text& keyword, int32_t page) {
    return ashgrove::ScrapeSearch(keyword, page);
  }
  static Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly) {
    return ashgrove::ScrapeBook(url, withCover, latestOnly);
  }
  static Text ScrapeChapter(const Text& url) { return ashgrove::ScrapeChapter(url); }
};

QV_PLUGIN_EXPORTS(Ashgrove)
