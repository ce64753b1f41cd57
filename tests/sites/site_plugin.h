// A built site plug-in library loaded the way the program loads it (dlopen,
// exports by name), a strict reader for its JSON replies that keeps the
// order of the members, and tables of answers arranged on the local sites.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct Json {
  enum Kind { kNull, kString, kNumber, kObject } kind = kNull;
  std::string text;    // a string's value, or a number's text
  // Not a std::pair: a pair may not hold the still-incomplete Json (clang
  // with libstdc++ refuses it), a vector of a class declared here may.
  struct Member;
  std::vector<Member> members;

  const Json& operator[](const std::string& key) const;  // kNull when missing
  std::vector<std::string> Keys() const;
};
struct Json::Member {
  std::string key;
  Json value;
};
// False unless the whole text is one well-formed JSON value.
bool ParseJson(const std::string& text, Json& out);

// A Base64 reply value decoded, as bytes.
std::string Decode(const std::string& base64);
// A Base64 text value decoded from GBK into UTF-8, for comparing with literals.
std::string Utf8Of(const Json& value);
std::string Gbk(const std::string& utf8);

// The lines of an info text as (label, value), both in UTF-8; a line that is
// not "label{value}\r\n" ends the list.
std::vector<std::pair<std::string, std::string>> InfoLines(const std::string& info);

// A reply's chapter list as (Title in UTF-8, Url) pairs, in key order
// "1".."N"; a list keyed otherwise fails the calling test.
std::vector<std::pair<std::string, std::string>> Chapters(const Json& book);

// A reply in brief, for tables of cases: "Return -1, 0 rows" (a search),
// "Turn, 12 chapters" (a book), "Turn" (a chapter) or "Flase".
std::string Outcome(const std::string& reply);

class LocalSites;

// One row of a table of answers: the page at `address` gets the fault, or
// is served as `page` with `status` (neither: the site's own page); then the
// request `ask` is made, and its reply in brief (Outcome) must be `want`.
enum class Ask { kSearch, kBook, kChapter };
struct AnswerCase {
  const char* name;
  Ask ask;
  std::string address;
  const char* fault;
  const char* want;
  std::string page = "";
  int status = 200;
};
// Runs the rows in order, clearing the sites after each; `reply` makes a
// request and returns its reply text.
void CheckAnswers(LocalSites& sites, const std::vector<AnswerCase>& cases,
                  const std::function<std::string(Ask)>& reply);

// A file of the sample library's covers, as bytes.
std::string CoverFile(const std::string& name);

class SitePlugin {
 public:
  // Loads <QV_BIN_DIR>/plugins/<name>.dll; fatal for the test when it fails.
  explicit SitePlugin(const std::string& name);
  ~SitePlugin();
  SitePlugin(const SitePlugin&) = delete;
  SitePlugin& operator=(const SitePlugin&) = delete;

  std::string Init();
  // keyword in UTF-8; it is handed to the plug-in as GBK.
  std::string SearchText(const std::string& keyword, int32_t page);
  std::string GetBookText(const std::string& url, int32_t withCover, int32_t latestOnly);
  std::string GetDetailsText(const std::string& url);

  // The same replies parsed; a reply that is not well-formed JSON fails the
  // calling test and gives an empty value.
  Json Search(const std::string& keyword, int32_t page);
  Json GetBook(const std::string& url, int32_t withCover, int32_t latestOnly);
  Json GetDetails(const std::string& url);

 private:
  using InitFn = const char* (*)();
  using SearchFn = const char* (*)(const char*, int32_t);
  using GetBookFn = const char* (*)(const char*, int32_t, int32_t);
  using GetDetailsFn = const char* (*)(const char*);
  void* handle_ = nullptr;
  InitFn init_ = nullptr;
  SearchFn search_ = nullptr;
  GetBookFn getBook_ = nullptr;
  GetDetailsFn getDetails_ = nullptr;
};

// The keys of each reply, in the order they must appear.
extern const std::vector<std::string> kSearchRowKeys;
extern const std::vector<std::string> kBookKeys;
extern const std::vector<std::string> kChapterKeys;
