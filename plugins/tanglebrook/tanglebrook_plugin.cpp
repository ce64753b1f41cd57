// The Tanglebrook plug-in library: its site values and the four exports.
#include "plugins/common/plugin_module.h"
#include "plugins/tanglebrook/tanglebrook_rules.h"
#include "platform/codepage.h"

// Gives the export macro static functions that supply the plug-in's details and forward each
// request to the tanglebrook rules, which fetch through their default FetchFromSite.
struct Tanglebrook {
  static PluginInfoValues InfoValues() {
    // Plain ASCII, so it joins the GBK pieces below without conversion.
    const Text host = "www.tanglebrook.example";
    return {"Tanglebrook", "1.2.0", "Orvane",
            platform::Utf8ToGbk("添加Tanglebrook(") + host + platform::Utf8ToGbk(")站内小说搜索，查看"),
            host, ""};
  }
  static Text ScrapeSearch(const Text& keyword, int32_t page) {
    // Without the namespace the name would find this member itself and recurse.
    return tanglebrook::ScrapeSearch(keyword, page);
  }
  static Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly) {
    return tanglebrook::ScrapeBook(url, withCover, latestOnly);
  }
  static Text ScrapeChapter(const Text& url) { return tanglebrook::ScrapeChapter(url); }
};

QV_PLUGIN_EXPORTS(Tanglebrook)
