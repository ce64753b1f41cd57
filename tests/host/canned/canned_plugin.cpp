// A site plug-in with canned replies, built several times under different
// names (CANNED_NAME) with different info texts (CANNED_INFO) so the host
// can be driven through every path without a network.
//
// What a request gets is chosen by its argument:
//   Search keyword "three", "empty", "strnum", "zero", "notjson", "null",
//     or "codes:Alpha=-1;Beta=1" (each plug-in answers with its own code and
//     one row; a code followed by "x", as in "Beta=1x", comes without rows).
//   GetBook address ending in "/book/<what>", GetDetails in "/chapter/<what>".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "host/plugin_contract.h"
#include "platform/codepage.h"

namespace {

std::atomic<int32_t> calls{0};
// A test's function, run at the start of every Search call.
std::atomic<void (*)(void*)> searchHook{nullptr};
std::atomic<void*> searchHookContext{nullptr};

std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

std::string B64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "key":"<Base64 of value>"
std::string Member(const char* key, const std::string& value) {
  return std::string("\"") + key + "\":\"" + B64(value) + "\"";
}

std::string InfoLine(const char* label, const std::string& value) {
  return G(label) + "{" + B64(value) + "}\r\n";
}

// The build passes the list with "," (";" would split it there).
std::string Domains() {
  std::string domains = CANNED_DOMAINS;
  for (char& c : domains) {
    if (c == ',') c = ';';
  }
  return domains;
}

std::string InfoText() {
  const std::string name = G(CANNED_NAME);
  const std::string lines[] = {
      InfoLine("插件名称", name),
      InfoLine("插件版本", "1.0"),
      InfoLine("插件作者", CANNED_INFO == 1 ? "" : "Quirevale tests"),
      InfoLine("插件说明", G("测试用插件")),
      InfoLine("域名", Domains()),
      InfoLine("插件KEY", ""),
  };
  std::string text;
  switch (CANNED_INFO) {
    case 2:  // the same lines, last first
      for (int i = 5; i >= 0; --i) text += lines[i];
      break;
    case 3:  // no domain line
      for (int i = 0; i < 6; ++i) {
        if (i != 4) text += lines[i];
      }
      break;
    default:
      for (const auto& line : lines) text += line;
  }
  return text;
}

std::string After(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

std::string SearchEntry(int n, const std::string& name, const std::string& url) {
  return "\"" + std::to_string(n) + "\":{" + Member("Name", name) + "," +
         Member("Author", G("作者") + std::to_string(n)) + "," + Member("Stats", G("连载中")) + "," +
         Member("Type", "fantasy") + "," + Member("Introduction", "intro " + std::to_string(n)) +
         "," + Member("Url", url) + "," + Member("Time", "2020-08-16") + "," +
         Member("PicUrl", "http://img.example/" + std::to_string(n) + ".jpg") + "," +
         Member("LastChapter", "last " + std::to_string(n)) + "}";
}

std::string SearchReply(const std::string& keyword, int page) {
  const std::string site = std::string("http://www.") + CANNED_NAME + ".example/";
  if (keyword == "three") {
    std::string list;
    for (int n = 1; n <= 3; ++n) {
      if (n > 1) list += ",";
      list += SearchEntry(n, G("书") + std::to_string(n),
                          site + "book/" + std::to_string(n) + "?page=" + std::to_string(page));
    }
    return "{\"Return\":1,\"TNOfPages\":5,\"Book\":{" + list + "}}";
  }
  if (keyword == "empty") return "{\"Return\":1,\"TNOfPages\":0,\"Book\":{}}";
  if (keyword == "strnum") {
    return "{\"Return\":\"1\",\"TNOfPages\":\"7 pages\",\"Book\":{" +
           SearchEntry(1, "only", site + "book/1") + "}}";
  }
  if (keyword == "zero") {
    return "{\"Return\":1,\"TNOfPages\":1,\"Book\":{" + SearchEntry(0, "zeroth", site) + "," +
           SearchEntry(1, "first", site) + "}}";
  }
  if (keyword == "notjson") return "<html>busy</html>";
  const std::string codes = After(keyword, std::string(CANNED_NAME) + "=");
  if (keyword.rfind("codes:", 0) == 0 && !codes.empty()) {
    size_t used = 0;
    const int code = std::stoi(codes, &used);
    const bool noRows = used < codes.size() && codes[used] == 'x';
    return "{\"Return\":" + std::to_string(code) + ",\"TNOfPages\":" + std::to_string(code + 10) +
           ",\"Book\":{" + (noRows ? "" : SearchEntry(1, CANNED_NAME, site)) + "}}";
  }
  return "{\"Return\":0,\"TNOfPages\":0,\"Book\":{}}";
}

std::string Chapter(int key, const std::string& title, const std::string& url) {
  return "\"" + std::to_string(key) + "\":{" + Member("Title", title) + "," + Member("Url", url) +
         "}";
}

std::string BookReply(const std::string& url, bool withCover, const std::string& time, const std::string& chapters,
                      const char* success = "Turn") {
  const std::string cover = withCover ? B64(std::string("\x89PNG\0\0", 6)) : "";
  return std::string("{\"Success\":\"") + success + "\"," + Member("Name", After(url, "/book/")) +
         "," + Member("Author", G("作者")) + "," + Member("Stats", G("完结")) + "," +
         Member("Type", "fantasy") + "," + Member("Introduction", "intro\r\nsecond line") + "," +
         Member("Url", url) + "," + Member("Time", time) + ",\"PicUrl\":\"" + cover +
         "\",\"Chapter\":{" + chapters + "}}";
}

// A long chapter list, built once per size and thread: the benchmark times
// the host, not this.
const std::string& BigBook(const std::string& url, int chapters) {
  thread_local std::map<std::string, std::string> built;
  std::string& reply = built[url];
  if (reply.empty()) {
    std::string list;
    list.reserve(static_cast<size_t>(chapters) * 90);
    for (int n = 1; n <= chapters; ++n) {
      if (n > 1) list += ",";
      list += Chapter(n, G("第") + std::to_string(n) + G("章 标题"),
                      url + "/" + std::to_string(n) + ".html");
    }
    reply = BookReply(url, false, "2021-01-02 03:04:05", list);
  }
  return reply;
}

std::string GetBookReply(const std::string& url, bool withCover, bool latestOnly) {
  const std::string what = After(url, "/book/");
  const std::string chapterBase = url + "/";
  std::string chapters;
  if (latestOnly) {
    chapters = Chapter(1, "latest", chapterBase + "9");
  } else {
    chapters = Chapter(1, "one", chapterBase + "1") + "," + Chapter(2, "two", chapterBase + "2") +
               "," + Chapter(3, "three", chapterBase + "3");
  }
  if (what == "flase") return "{\"Success\":\"Flase\"}";
  if (what == "turn") return BookReply(url, withCover, "2020-08-16", chapters, "turn");
  if (what == "true") return BookReply(url, withCover, "2020-08-16", chapters, "true");
  if (what == "notjson") return "Success: Turn";
  if (what == "nochapters") return BookReply(url, withCover, "2020-08-16", "");
  if (what == "zero") {
    return BookReply(url, withCover, "2020-08-16",
                     Chapter(0, "zeroth", chapterBase + "0") + "," +
                         Chapter(1, "first", chapterBase + "1"));
  }
  if (what == "badtime") {
    return BookReply(url, withCover, "2020-08-16T12:30", chapters);
  }
  if (what.rfind("slow", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return BookReply(url, withCover, "2020-08-16 12:30:45", chapters);
}

[[maybe_unused]] std::string GetDetailsReply(const std::string& url) {
  const std::string what = After(url, "/chapter/");
  if (what == "flase") return "{\"Success\":\"Flase\"}";
  if (what == "notjson") return "Success";
  if (what.rfind("slow", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The body carries a zero byte and the address, so a reply that reached
  // the wrong caller is noticed.
  return "{\"Success\":\"Turn\"," + Member("Url", url) + "," + Member("Title", G("章节 ") + what) +
         "," + Member("Data", G("正文") + std::string("\r\n\0", 3) + url) + "}";
}

// One kept reply per export and calling thread, replaced by that thread's
// next call of the same export.
thread_local std::string lastInit, lastSearch, lastBook, lastDetails;

}  // namespace

QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL Init() {
  lastInit = InfoText();
  return lastInit.c_str();
}

QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL Search(const char* keyword, int32_t page) {
  calls.fetch_add(1);
  if (auto hook = searchHook.load()) hook(searchHookContext.load());
  const std::string words = keyword ? keyword : "";
  if (words == "null") return nullptr;
  lastSearch = SearchReply(words, page);
  return lastSearch.c_str();
}

QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL GetBook(const char* url, int32_t withCover,
                                                    int32_t latestOnly) {
  calls.fetch_add(1);
  const std::string address = url ? url : "";
  if (address.ends_with("/book/null")) return nullptr;
  const std::string big = After(address, "/book/big/");
  if (!big.empty()) return BigBook(address, std::stoi(big)).c_str();
  lastBook = GetBookReply(address, withCover != 0, latestOnly != 0);
  return lastBook.c_str();
}

#if !CANNED_NO_GET_DETAILS
QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL GetDetails(const char* url) {
  calls.fetch_add(1);
  const std::string address = url ? url : "";
  if (address.ends_with("/chapter/null")) return nullptr;
  lastDetails = GetDetailsReply(address);
  return lastDetails.c_str();
}
#endif

// Not part of the contract: lets a test see whether a request reached the
// plug-in at all.
QV_PLUGIN_EXPORT int32_t CannedCalls() { return calls.load(); }

// Not part of the contract either: lets a test act while a search request
// is inside this plug-in (null: nothing is run).
QV_PLUGIN_EXPORT void CannedOnSearch(void (*hook)(void*), void* context) {
  searchHookContext.store(context);
  searchHook.store(hook);
}
