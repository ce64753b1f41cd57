/*
 * Loads a plug-in library, calls its four exports and turns the replies into Json values whose
 * content and key order tests can compare. A call goes through an export pointer and Copy into a
 * std::string; the Text methods return that, while Search, GetBook and GetDetails pass it on to
 * the parser. Outcome shortens a reply to one line, which CheckAnswers compares with each row's
 * expected text after arranging a fault or a page on the local sites.
 */
#include "site_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/text_helpers.h"
#include "local_sites.h"
#include "platform/codepage.h"

// Compared against Json::Keys(), which keeps the reply's own order, so a moved key fails as a
// missing one does. The header's extern declarations give these constants external linkage; a
// const at namespace scope is otherwise local to its file.
const std::vector<std::string> kSearchRowKeys = {"Name", "Author", "Stats", "Type", "Introduction",
                                                 "Url",  "Time",   "PicUrl", "LastChapter"};
const std::vector<std::string> kBookKeys = {"Success",      "Name", "Author", "Stats",  "Type",
                                            "Introduction", "Url",  "Time",   "PicUrl", "Chapter"};
const std::vector<std::string> kChapterKeys = {"Success", "Url", "Title", "Data"};

namespace {

// A cursor over the text: each successful method leaves i just past what it read, and the next one
// goes on from there. It holds only a reference, so the text must outlive it.
struct Reader {
  const std::string& s;
  size_t i = 0;

  void Space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  // Appends to out, so the caller passes an empty string.
  bool String(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        ++i;
        return true;
      }
      // JSON wants control characters escaped. Without the cast, bytes from 0x80 up would be
      // negative where char is signed, and be refused here too.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= s.size()) return false;
      switch (s[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          // i is at the 'u', so the four digits are at i + 1 to i + 4 and the last must lie inside
          // the text. Adding 4 stops on the last digit; the loop's own ++i steps past it.
          if (i + 4 >= s.size()) return false;
          out += "\\u" + s.substr(i + 1, 4);  // kept as written; replies hold none
          i += 4;
          break;
        default: return false;
      }
    }
    return false;
  }
  // Calls itself for each member's value, so objects nest to whatever depth the text has. out must
  // be a fresh Json, since text and members are added to.
  bool Value(Json& out) {
    Space();
    if (i >= s.size()) return false;
    if (s[i] == '"') {
      out.kind = Json::kString;
      return String(out.text);
    }
    if (s[i] == '{') {
      out.kind = Json::kObject;
      ++i;
      Space();
      if (i < s.size() && s[i] == '}') {
        ++i;
        return true;
      }
      for (;;) {
        Space();
        std::string key;
        if (!String(key)) return false;
        Space();
        if (i >= s.size() || s[i++] != ':') return false;
        Json v;
        if (!Value(v)) return false;
        out.members.push_back({std::move(key), std::move(v)});
        Space();
        // A comma must be followed by another key: in {"a":1,} the next round finds '}' where
        // String wants a quote, and the reply is refused.
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') {
          ++i;
          return true;
        }
        return false;
      }
    }
    const size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' ||
                            s[i] == 'E' || s[i] == '+' || s[i] == '-'))
      ++i;
    // Arrays, true, false and null also end up here: their first character is no part of a number,
    // so nothing was consumed and they are refused.
    if (i == start) return false;
    out.kind = Json::kNumber;
    out.text = s.substr(start, i - start);
    return true;
  }
};

std::string PluginPath(const std::string& name) {
  const char* bin = std::getenv("QV_BIN_DIR");
  return std::string(bin ? bin : ".") + "/plugins/" + name + ".dll";
}

Json Parsed(const std::string& text) {
  Json j;
  EXPECT_TRUE(ParseJson(text, j)) << "not well-formed JSON: " << text.substr(0, 300);
  return j;
}

}  // namespace

// A missing key gives a shared kNull value without members, so lookups can be chained without a
// check at each step. Of duplicate keys the first one wins, though Keys() lists both.
const Json& Json::operator[](const std::string& key) const {
  static const Json none;
  for (const auto& m : members)
    if (m.key == key) return m.value;
  return none;
}

std::vector<std::string> Json::Keys() const {
  std::vector<std::string> keys;
  for (const auto& m : members) keys.push_back(m.key);
  return keys;
}

bool ParseJson(const std::string& text, Json& out) {
  Reader r{text};
  if (!r.Value(out)) return false;
  // White space may follow the value; anything else leaves i short of the end and fails.
  r.Space();
  return r.i == text.size();
}

std::string Decode(const std::string& base64) { return Base64Decode(base64); }
std::string Utf8Of(const Json& value) { return platform::GbkToUtf8(Decode(value.text)); }
std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

SitePlugin::SitePlugin(const std::string& name) {
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
  // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded after it.
  handle_ = dlopen(PluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // ADD_FAILURE only records the failure; the abort keeps a test from going on to call null
    // pointers.
    ADD_FAILURE() << "cannot load " << PluginPath(name) << ": " << dlerror();
    std::abort();
  }
  init_ = reinterpret_cast<InitFn>(dlsym(handle_, "Init"));
  search_ = reinterpret_cast<SearchFn>(dlsym(handle_, "Search"));
  getBook_ = reinterpret_cast<GetBookFn>(dlsym(handle_, "GetBook"));
  getDetails_ = reinterpret_cast<GetDetailsFn>(dlsym(handle_, "GetDetails"));
  if (!init_ || !search_ || !getBook_ || !getDetails_) {
    ADD_FAILURE() << name << " lacks one of its four exports";
    std::abort();
  }
}

SitePlugin::~SitePlugin() {
  if (handle_) dlclose(handle_);
}

// A null reply becomes an empty text, which the parser refuses, so the parsed calls report it as a
// test failure.
static std::string Copy(const char* reply) { return reply ? reply : ""; }

std::string SitePlugin::Init() { return Copy(init_()); }
std::string SitePlugin::SearchText(const std::string& keyword, int32_t page) {
  return Copy(search_(Gbk(keyword).c_str(), page));
}
std::string SitePlugin::GetBookText(const std::string& url, int32_t withCover, int32_t latestOnly) {
  return Copy(getBook_(url.c_str(), withCover, latestOnly));
}
std::string SitePlugin::GetDetailsText(const std::string& url) { return Copy(getDetails_(url.c_str())); }

Json SitePlugin::Search(const std::string& keyword, int32_t page) {
  return Parsed(SearchText(keyword, page));
}
Json SitePlugin::GetBook(const std::string& url, int32_t withCover, int32_t latestOnly) {
  return Parsed(GetBookText(url, withCover, latestOnly));
}
Json SitePlugin::GetDetails(const std::string& url) { return Parsed(GetDetailsText(url)); }

std::vector<std::pair<std::string, std::string>> InfoLines(const std::string& info) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t at = 0;
  while (at < info.size()) {
    const size_t open = info.find('{', at);
    const size_t close = info.find("}\r\n", at);
    // For "T{QQ==}\r\n" open is 1 and close is 6: the label is "T", the four characters between
    // decode to "A", and the next line starts at 9.
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    lines.emplace_back(platform::GbkToUtf8(info.substr(at, open - at)),
                       platform::GbkToUtf8(Decode(info.substr(open + 1, close - open - 1))));
    at = close + 3;
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> Chapters(const Json& book) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json& list = book["Chapter"];
  EXPECT_EQ(list.kind, Json::kObject);
  for (size_t i = 0; i < list.members.size(); ++i) {
    const auto& [key, entry] = list.members[i];
    // Members keep the order of the reply, so index 0 must have key "1"; a gap, a duplicate or a
    // swap shows up here.
    EXPECT_EQ(key, std::to_string(i + 1));
    EXPECT_EQ(entry.Keys(), (std::vector<std::string>{"Title", "Url"}));
    out.emplace_back(Utf8Of(entry["Title"]), Decode(entry["Url"].text));
  }
  return out;
}

std::string Outcome(const std::string& reply) {
  const Json j = Parsed(reply);
  // The keys tell the replies apart: Return marks a search. Otherwise an empty Chapter object
  // still adds ", 0 chapters", while a Chapter that is missing or a string adds nothing.
  if (j["Return"].kind != Json::kNull)
    return "Return " + j["Return"].text + ", " + std::to_string(j["Book"].members.size()) + " rows";
  std::string out = j["Success"].text;
  if (j["Chapter"].kind == Json::kObject)
    out += ", " + std::to_string(j["Chapter"].members.size()) + " chapters";
  return out;
}

void CheckAnswers(LocalSites& sites, const std::vector<AnswerCase>& cases,
                  const std::function<std::string(Ask)>& reply) {
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault takes precedence: the row's page and status are then not used.
    if (c.fault) {
      ASSERT_TRUE(sites.AddFault(c.fault, c.address));
    } else if (!c.page.empty()) {
      ASSERT_TRUE(sites.SetPage(c.address, c.page, c.status));
    }
    // A wrong outcome doesn't end the run, so Clear still follows. The ASSERTs do return at once,
    // as a failed arrangement or leftover faults would make the later rows meaningless.
    EXPECT_EQ(Outcome(reply(c.ask)), c.want);
    ASSERT_TRUE(sites.Clear());
  }
}

// A file that can't be opened gives an empty string and no test failure.
std::string CoverFile(const std::string& name) {
  const char* source = std::getenv("QV_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/tests/sites/covers/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
