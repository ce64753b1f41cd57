/*
 * Tests what plug-ins share: Base64 text, the information block, the JSON replies and the keeping
 * of returned strings. Replies are compared as exact text, first with literals and then with the
 * same reply put together through JsonDocument, a slower but independent route. A probe plug-in is
 * then loaded as a shared library and called through its four exports. The last tests use threads,
 * since an export returns a bare pointer whose text must outlive the call.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "host/json_document.h"
#include "platform/codepage.h"
#include "plugins/common/plugin_module.h"
#include "plugins/common/reply_builders.h"

namespace {
// The literals here are UTF-8 while the plug-in texts are GBK, so expected values with Chinese
// text have to pass through this.
std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }
}  // namespace

// One byte left over gives two "=" and two bytes give one. The bytes FB FF BF split into the
// six-bit values 62, 63, 62, 63, which are "+/+/". Strings with a zero byte need their length
// given.
TEST(Base64Encode, PaddingAndAlphabet) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},          {"a", "YQ=="},     {"ab", "YWI="},
      {"abc", "YWJj"},   {"abcd", "YWJjZA=="},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.want) << c.in;
  // The character is the two bytes D6 D0 in GBK, hence one "=". Its three UTF-8 bytes would give
  // four characters without padding.
  EXPECT_EQ(Base64EncodeText(G("中")), "1tA=");
}

TEST(FormatPluginInfo, SixLabelledLinesWithAnEmptyKey) {
  PluginInfoValues v{"Tanglebrook", "1.2.0", "Orvane", G("说明"), "www.tanglebrook.example", ""};
  // Labels stay plain GBK and only the values are encoded. The last line ends in CR LF as well,
  // and an empty value leaves bare braces.
  std::string want = G("插件名称") + "{VGFuZ2xlYnJvb2s=}\r\n" + G("插件版本") + "{MS4yLjA=}\r\n" +
                     G("插件作者") + "{T3J2YW5l}\r\n" + G("插件说明") + "{y7XD9w==}\r\n" +
                     G("域名") + "{d3d3LnRhbmdsZWJyb29rLmV4YW1wbGU=}\r\n" + G("插件KEY") + "{}\r\n";
  EXPECT_EQ(FormatPluginInfo(v), want);
}

TEST(ReplyBuilders, ExactLines) {
  // Just the name and the Url are filled, which shows that empty fields still appear in the reply,
  // as "".
  SearchItem row{"abc", "", "", "", "", "", "", "u", ""};
  BookItem book;
  book.Name = "abc";
  // The middle field of a chapter must not show up in the book reply.
  book.Chapters.push_back({"abc", "ignored", "u"});
  struct Case {
    std::string got, want;
  } cases[] = {
      {BuildSearchReply(-1, {}, 0), R"({"Return":-1,"TNOfPages":0,"Book":{}})"},
      {BuildSearchReply(1, {row, row}, 3),
       R"({"Return":1,"TNOfPages":3,"Book":{"1":{"Name":"YWJj","Author":"","Stats":"","Type":"",)"
       R"("Introduction":"","Url":"dQ==","Time":"","PicUrl":"","LastChapter":""},)"
       R"("2":{"Name":"YWJj","Author":"","Stats":"","Type":"","Introduction":"","Url":"dQ==",)"
       R"("Time":"","PicUrl":"","LastChapter":""}}})"},
      {BuildBookReply(false, book), R"({"Success":"Flase"})"},
      {BuildBookReply(true, book),
       R"({"Success":"Turn","Name":"YWJj","Author":"","Stats":"","Type":"","Introduction":"",)"
       R"("Url":"","Time":"","PicUrl":"","Chapter":{"1":{"Title":"YWJj","Url":"dQ=="}}})"},
      {BuildBookReply(true, [] { BookItem b; b.Cover = std::string("\x89PNG", 4); return b; }()),
       R"({"Success":"Turn","Name":"","Author":"","Stats":"","Type":"","Introduction":"",)"
       R"("Url":"","Time":"","PicUrl":"iVBORw==","Chapter":{}})"},
      {BuildChapterReply(true, {}), R"({"Success":"Turn","Url":"","Title":"","Data":""})"},
      {BuildChapterReply(true, {"abc", "ab", "u"}),
       R"({"Success":"Turn","Url":"dQ==","Title":"YWJj","Data":"YWI="})"},
      {BuildChapterReply(false, {"abc", "ab", "u"}), R"({"Success":"Flase"})"},
  };
  // A failed book or chapter reply carries no other field, even when its item is filled. A failed
  // search keeps its page count and an empty list.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The book reply writes its chapter list directly; it must be the very text
// that the document route (one entry document per chapter, parsed into the
// list, the list parsed into the reply) gives.
TEST(ReplyBuilders, BookListMatchesTheDocumentRoute) {
  BookItem book;
  book.Name = platform::Utf8ToGbk("长夜 \"引\" \\ /");
  book.Cover = std::string("\xFB\xFF\xBF\0\x01", 5);  // encodes with "+" and "/"
  // Twelve chapters take the keys past 9, so the order must be 9, 10, 11 and not that of sorted
  // text.
  for (int i = 0; i < 12; ++i)
    book.Chapters.push_back({platform::Utf8ToGbk("第" + std::to_string(i) + "章 \xFB\xFF"),
                             std::string(static_cast<size_t>(i), '\xFF'), "https://x.example/" + std::to_string(i)});
  JsonDocumentPtr reply(JsonDocument::Construct()), list(JsonDocument::Construct()),
      entry(JsonDocument::Construct());
  // The fields are set in the order in which the builder writes them, because whole texts are
  // compared.
  reply->SetText("Success", "Turn");
  for (const char* key : {"Name", "Author", "Stats", "Type", "Introduction", "Url", "Time"})
    reply->SetText(key, Base64EncodeText(std::string(key) == "Name" ? book.Name : ""));
  reply->SetText("PicUrl", Base64Encode(book.Cover));
  int i = 0;
  for (const ChapterItem& c : book.Chapters) {
    entry->SetText("Title", Base64EncodeText(c.Title));
    entry->SetText("Url", Base64EncodeText(c.Url));
    // Numbering starts at 1. The last argument makes the entry's text go in as a nested object
    // instead of a quoted string.
    list->SetItem(++i, entry->ToText(), true);
  }
  reply->SetText("Chapter", list->ToText(), true);
  EXPECT_EQ(BuildBookReply(true, book), reply->ToText());
}

TEST(ReplyBuilders, SearchListMatchesTheDocumentRoute) {
  std::vector<SearchItem> items(3);
  for (int i = 0; i < 3; ++i) {
    items[i].Name = platform::Utf8ToGbk("书名\"" + std::to_string(i));
    // Lengths of 1, 2 and 3 bytes cover each padding: "/w==", "//8=" and "////".
    items[i].Introduction = std::string(static_cast<size_t>(i) + 1, '\xFF');  // "+" and "/" in Base64
    items[i].LastChapter = "\\";
  }
  JsonDocumentPtr reply(JsonDocument::Construct()), list(JsonDocument::Construct()),
      row(JsonDocument::Construct());
  reply->SetNumber("Return", 1);
  reply->SetNumber("TNOfPages", 12);
  int n = 0;
  for (const SearchItem& it : items) {
    // The values and the keys below run in parallel: position k of one belongs to position k of
    // the other, and 9 is the length of both.
    const Text* values[] = {&it.Name, &it.Author, &it.Stats, &it.Type, &it.Introduction,
                            &it.Url,  &it.Time,   &it.PicUrl, &it.LastChapter};
    const char* keys[] = {"Name", "Author", "Stats", "Type", "Introduction",
                          "Url",  "Time",   "PicUrl", "LastChapter"};
    // The row document is reused, which works because each round sets all nine keys again.
    for (int k = 0; k < 9; ++k) row->SetText(keys[k], Base64EncodeText(*values[k]));
    list->SetItem(++n, row->ToText(), true);
  }
  reply->SetText("Book", list->ToText(), true);
  EXPECT_EQ(BuildSearchReply(1, items, 12), reply->ToText());
}

// The probe plug-in, loaded the way the host loads a plug-in.
class ProbePlugin : public ::testing::Test {
 protected:
  using InitFn = PluginInitFn;
  using SearchFn = PluginSearchFn;
  using GetBookFn = PluginGetBookFn;
  using GetDetailsFn = PluginGetDetailsFn;

  // RTLD_NOW resolves the functions while loading, so a missing one fails here with a message and
  // not at the first call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded
  // later.
  void SetUp() override {
    lib_ = dlopen(QV_PROBE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    // The names are looked up exactly as written, so an export with a C++ mangled name would not
    // be found.
    init_ = reinterpret_cast<InitFn>(dlsym(lib_, "Init"));
    search_ = reinterpret_cast<SearchFn>(dlsym(lib_, "Search"));
    getBook_ = reinterpret_cast<GetBookFn>(dlsym(lib_, "GetBook"));
    getDetails_ = reinterpret_cast<GetDetailsFn>(dlsym(lib_, "GetDetails"));
    ASSERT_TRUE(init_ && search_ && getBook_ && getDetails_);
  }
  // Runs even when SetUp failed, hence the check. Function pointers and replies from the library
  // must not be used afterwards.
  void TearDown() override {
    if (lib_) dlclose(lib_);
  }

  void* lib_ = nullptr;
  InitFn init_ = nullptr;
  SearchFn search_ = nullptr;
  GetBookFn getBook_ = nullptr;
  GetDetailsFn getDetails_ = nullptr;
};

TEST_F(ProbePlugin, ExportsAnswerThroughTheTemplate) {
  // Copied at once, because the next call of the same export may replace the text behind the
  // pointer.
  std::string first = init_();
  EXPECT_EQ(first, FormatPluginInfo({"Probe", "1.2.0", "Orvane", "probe plug-in",
                                     "www.probe.example", ""}));
  EXPECT_EQ(std::string(init_()), first);
  // 40 is the length of the expected start. The null keyword must still give a normal reply.
  EXPECT_EQ(std::string(search_(nullptr, 2)).substr(0, 40),
            R"({"Return":1,"TNOfPages":2,"Book":{"1":{")");
  // A null address gives the same reply as an empty one.
  EXPECT_EQ(std::string(getDetails_(nullptr)), R"({"Success":"Turn","Url":"","Title":"","Data":""})");
  // An exception in the site rules becomes the failure reply.
  EXPECT_STREQ(getBook_("throw", 1, 1), R"({"Success":"Flase"})");
}

TEST_F(ProbePlugin, EachThreadKeepsItsOwnReplyUntilItsNextCall) {
  // Two threads call GetDetails in turn; after each call, a thread checks
  // that the reply it holds is still its own while the other thread calls.
  std::atomic<bool> failed{false};
  auto worker = [&](char tag) {
    for (int i = 0; i < 2000 && !failed; ++i) {
      // The tag makes the replies of the two threads differ, so a mix-up shows at once: one asks
      // for "a0", "a1" and so on, the other for "b0", "b1".
      std::string url(1, tag);
      url += std::to_string(i);
      const char* reply = getDetails_(url.c_str());
      std::string want = BuildChapterReply(true, {url, "", url});
      // Several looks with a yield between them give the other thread time to make its own call
      // while this reply is still held.
      for (int k = 0; k < 3; ++k) {
        if (want != reply) failed = true;
        std::this_thread::yield();
      }
    }
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  // The threads only set a flag; the verdict is given here, after both have ended.
  EXPECT_FALSE(failed);
}

// Each export keeps its reply apart from the others: the book text must survive one call of each
// of the other three.
TEST_F(ProbePlugin, AReplyStaysValidWhileTheOtherExportsAreCalled) {
  const char* book = getBook_("u", 0, 0);
  std::string copy = book;
  init_();
  search_("k", 1);
  getDetails_("c");
  EXPECT_EQ(copy, book);
}

// Unloading frees the replies of every thread while others may still be
// keeping theirs: both sides take the same lock. ThreadSanitizer (this test
// runs in the concurrency build) and AddressSanitizer see it when they do not.
TEST(KeptReplies, ReleasingWhileOtherThreadsKeep) {
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  // Each keeper thread uses its own export, so the two meet only in what the kept replies share.
  auto keeper = [&](PluginExport which) {
    for (int i = 0; i < 3000; ++i) {
      // The 64 extra characters make the text too long for the usual small-string buffer, so a
      // kept std::string copy needs heap memory that a release has to free.
      const std::string reply = "reply " + std::to_string(i) + std::string(64, 'x');
      // Only the pointer is checked. Its text must not be read here, since the releasing thread
      // may already have freed it.
      if (KeepReply(which, reply) == nullptr) failed = true;
    }
  };
  std::thread a(keeper, PluginExport::kSearch), b(keeper, PluginExport::kGetDetails);
  std::thread releaser([&] {
    while (!done) ReleaseReplies();
  });
  a.join();
  b.join();
  // Set only after both keepers have ended, so that releases go on during all of their work.
  done = true;
  releaser.join();
  EXPECT_FALSE(failed);
  // Keeping still works after many releases, and with no releasing thread left the text may be
  // read.
  EXPECT_STREQ(KeepReply(PluginExport::kInit, "last"), "last");
}
