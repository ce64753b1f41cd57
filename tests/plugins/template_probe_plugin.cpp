// A plug-in built from the template with trivial site operations, so the
// tests can load it like the host does and watch the exports and the kept
// replies.
#include <stdexcept>

#include "plugins/common/plugin_module.h"

namespace {

struct TemplateProbe {
  static PluginInfoValues InfoValues() {
    return {"Probe", "1.2.0", "Orvane", "probe plug-in", "www.probe.example", ""};
  }
  static Text ScrapeSearch(const Text& keyword, int32_t page) {
    SearchItem item;
    item.Name = keyword;
    return BuildSearchReply(1, {item}, page);
  }
  static Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly) {
    if (url == "throw") throw std::runtime_error("site rules failed");
    BookItem book;
    book.Name = url;
    book.Cover = withCover ? "\x89PNG" : "";
    book.Chapters.resize(latestOnly ? 1 : 3);
    return BuildBookReply(true, book);
  }
  static Text ScrapeChapter(const Text& url) {
    ChapterItem chapter;
    chapter.Url = url;
    chapter.Title = url;
    return BuildChapterReply(true, chapter);
  }
};

}  // namespace

QV_PLUGIN_EXPORTS(TemplateProbe)
