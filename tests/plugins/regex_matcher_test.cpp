#include "plugins/common/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/reg_exp.h"

namespace {

std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

RegexMatcherPtr Exec(const std::string& pattern, const std::string& subject, bool caseSensitive = false,
                    bool multiline = true, bool global = true, bool quoteToken = false) {
  RegexMatcherPtr m(RegexMatcher::Construct());
  m->Execute(pattern, subject, caseSensitive, multiline, global, quoteToken);
  return m;
}

TEST(RegexMatcher, MatchesGroupsAndPositions) {
  RegexMatcherPtr m(RegexMatcher::Construct());
  ASSERT_TRUE(m->Execute("a(b)c", "xABCx"));
  EXPECT_EQ(m->MatchCount(), 1);
  int32_t pos = -1;
  EXPECT_EQ(m->MatchText(1, &pos), "ABC");
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(m->SubMatchText(1, 1, &pos), "B");
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(m->SubMatchCount(), 1);
  EXPECT_EQ(m->Pattern(), "a(b)c");

  ASSERT_TRUE(m->Execute("a(b)c", "xABCx", true));
  EXPECT_EQ(m->MatchCount(), 0);
  EXPECT_EQ(m->SubMatchCount(), 0);
  EXPECT_EQ(m->SubMatchText(0, 2), "");
}

TEST(RegexMatcher, PatternCases) {
  struct Case {
    std::string pattern, subject;
    std::vector<std::string> matches;
    bool global = true;
  } cases[] = {
      {"a.c", "a\nc", {}},
      {"a[\\s\\S]c", "a\nc", {"a\nc"}},
      {"a.c", "a\rc", {"a\rc"}},  // only a line feed stops "."
      {"\\d", "a1b2c3", {"1", "2", "3"}},
      {"\\d", "a1b2c3", {"1"}, false},
      {"<b>(.*?)</b>", "<b>1</b><b>2</b>", {"<b>1</b>", "<b>2</b>"}},
      {"^x$", "x\ny\nx", {"x", "x"}},
      {"x*", "axx", {"", "xx", ""}},  // an empty match moves on by one character
      {G("中."), G("中文中x"), {G("中文"), G("中x")}},  // "." is a whole character
      {G("[中文]+"), G("a中文b"), {G("中文")}},
      {"\\u4e2d", G("中"), {G("中")}},
      {"(a)|\\1b", "b", {"b"}},  // a back reference to a group that took no part matches ""
  };
  for (const auto& c : cases) {
    RegexMatcherPtr m = Exec(c.pattern, c.subject, false, true, c.global);
    std::vector<std::string> got;
    for (int32_t i = 1; i <= m->MatchCount(); ++i) got.push_back(m->MatchText(i));
    EXPECT_EQ(got, c.matches) << c.pattern;
  }
}

TEST(RegexMatcher, OutOfRangeAndUnsetGroupsAreEmpty) {
  RegexMatcherPtr m = Exec("(x)|(y)", "y");
  EXPECT_EQ(m->SubMatchCount(), 2);
  EXPECT_EQ(m->SubMatchText(1, 1), "");
  EXPECT_EQ(m->SubMatchText(1, 2), "y");
  for (int32_t bad : {0, -1, 2}) {
    EXPECT_EQ(m->MatchText(bad), "");
    EXPECT_EQ(m->SubMatchText(bad, 1), "");
  }
  EXPECT_EQ(m->SubMatchText(1, 0), "");
  EXPECT_EQ(m->SubMatchText(1, 3), "");
}

TEST(RegexMatcher, InvalidPatternLeavesNothing) {
  RegexMatcherPtr m = Exec("ok(", "ok(");
  EXPECT_EQ(m->MatchCount(), 0);
  EXPECT_EQ(m->SubMatchCount(), 0);
  EXPECT_EQ(m->MatchText(1), "");
  EXPECT_EQ(m->Replace("x"), "");
  RegexMatcherPtr fresh(RegexMatcher::Construct());
  EXPECT_FALSE(fresh->Execute("(unclosed", "x"));
  EXPECT_EQ(fresh->Pattern(), "(unclosed");  // the object exists; its matches do not
  EXPECT_EQ(fresh->MatchCount(), 0);
}

TEST(RegexMatcher, QuoteToken) {
  RegexMatcherPtr m = Exec(G("href=#引号(.*?)#引号"), "<a href=\"x\">", false, true, true, true);
  EXPECT_EQ(m->SubMatchText(1, 1), "x");
  EXPECT_EQ(m->Pattern(), "href=\"(.*?)\"");
  EXPECT_EQ(Exec(G("href=#引号(.*?)#引号"), "<a href=\"x\">")->MatchCount(), 0);
}

TEST(RegexMatcher, PositionsAreGbkByteOffsets) {
  // The position is where the text is first found searching from the
  // match's character index less one, so an equal text just before the
  // match is found instead of it (the character index lags the byte offset
  // by one for each double-byte character before it).
  struct Case {
    std::string pattern, subject;
    int32_t match, group, want;
  } cases[] = {
      {"b", G("中文ab"), 1, 0, 5},          // two double-byte characters count four bytes
      {"(b)", G("中文ab"), 1, 1, 5},
      {"x", G("a中中x"), 1, 0, 5},          // the start one before falls inside a character
      {"(c)", G("中中中abc"), 1, 1, 8},
      {G("文"), G("中文中文"), 2, 0, 2},     // index 3, start 2: the first 文 is found
      {"y", "yy", 2, 0, 0},
      {"a", "aaaa", 3, 0, 1},
      {"(a)(q?)", "xa", 1, 2, 0},           // an empty text is at 0
      // Bytes the codec reads as characters of one byte: 0x80 (the euro
      // sign), 0xFF, and a lead byte whose next byte cannot be a trail byte.
      {"a", "\x80" "ab", 1, 0, 1},
      {"b", "\x80\x80" "ab", 1, 0, 3},
      {"a", "\xFF" "ab", 1, 0, 1},
      {"a", "\x81\x7F" "a", 1, 0, 2},
      {"b", "\xD6\x30" "b", 1, 0, 2},
      {"(a)", "\x80" "\xD6\xD0" "a", 1, 1, 3},
  };
  for (const auto& c : cases) {
    RegexMatcherPtr m = Exec(c.pattern, c.subject);
    int32_t pos = -9;
    if (c.group == 0) {
      m->MatchText(c.match, &pos);
    } else {
      m->SubMatchText(c.match, c.group, &pos);
    }
    EXPECT_EQ(pos, c.want) << c.pattern << " in " << platform::GbkToUtf8(c.subject);
  }
  // Asked for out of order, the positions are the same.
  RegexMatcherPtr m = Exec("z", G("z中中中z"));
  int32_t p2 = 0, p1 = -1;
  m->MatchText(2, &p2);
  m->MatchText(1, &p1);
  EXPECT_EQ(p2, 7);
  EXPECT_EQ(p1, 0);
}

TEST(RegexMatcher, Replace) {
  struct Case {
    std::string pattern, subject, replacement, want;
    bool global = true;
  } cases[] = {
      {"(\\d)(\\w)", "1a-2b", "$2$1", "a1-b2"},
      {"\\d", "a1b2", "[$&]", "a[1]b[2]"},
      {"\\d", "a1b2", "$$", "a$b$"},
      {"\\d", "a1b2", "$3$0", "a$3$0b$3$0"},  // groups the pattern lacks stay as written
      {"b", "abc", "$`$'", "aacc"},
      {"\\d", "a1b2", "x", "axb2", false},
      {G("文"), G("中文中文"), G("字"), G("中字中字")},
      {"z", "abc", "x", "abc"},
  };
  for (const auto& c : cases) {
    RegexMatcherPtr m = Exec(c.pattern, c.subject, false, true, c.global);
    EXPECT_EQ(m->Replace(c.replacement), c.want) << c.pattern << " / " << c.replacement;
  }
  EXPECT_EQ(RegexMatcherPtr(RegexMatcher::Construct())->Replace("x"), "");
}

TEST(RegexMatcher, CopySharesMatchesAndKeepsItsOwnSubject) {
  RegexMatcherPtr m = Exec("(\\d)", "a1b2");
  RegexMatcherPtr copy(m->Copy());
  m->Execute("x", "x");
  EXPECT_EQ(copy->MatchCount(), 2);
  EXPECT_EQ(copy->SubMatchText(2, 1), "2");
  EXPECT_EQ(copy->Replace("#"), "a#b#");
  copy->EmptyMethod();
  EXPECT_EQ(m->MatchCount(), 1);
}

TEST(RegexMatcher, SitePatternsMatchTheirRows) {
  // The row and chapter patterns of the three sites, over rows shaped like
  // theirs, with the groups the rules read.
  struct Case {
    std::string pattern, subject;
    std::vector<std::string> groups;
  } cases[] = {
      {"<tr id=\"nr\">[\\s\\S]*?f=\"(.*?)\">(.*?)</a>[\\s\\S]*?k\">(.*?)</a>[\\s\\S]*?\">(.*?)</td>"
       "[\\s\\S]*?\">(\\d*)</td>[\\s\\S]*?\"center\">(.*?)</td>",
       G("<tr id=\"nr\">\n<td class=\"odd\"><a href=\"/b/1\">书名</a></td>\n<td class=\"even\">"
         "<a href=\"/c/9\" target=\"_blank\">第九章</a></td>\n<td class=\"odd\">作者</td>\n"
         "<td class=\"even\">1700000000</td>\n<td class=\"center\">玄幻</td>\n</tr>"),
       {"/b/1", G("书名"), G("第九章"), G("作者"), "1700000000", G("玄幻")}},
      {"<li[\\s\\S]*?blue\">(.*?)</i>[\\s\\S]*?<a href=\"/xs/(\\d*)/index.html\">(.*?)</a>"
       "[\\s\\S]*?<a href=\".*?\">(.*?)</a>[\\s\\S]*?\">(.*?)</div>[\\s\\S]*?time\">"
       "(\\d*-\\d*-\\d* \\d*:\\d*)</[\\s\\S]*?</li>",
       G("<li><i class=\"blue\">都市</i><a href=\"/xs/42/index.html\">书</a>\n<a href=\"/c\">章</a>"
         "<div class=\"d\">简介</div><span class=\"time\">2024-01-02 03:04</span></li>"),
       {G("都市"), "42", G("书"), G("章"), G("简介"), "2024-01-02 03:04"}},
      {"<dd><a href=\"(/\\d*_\\d*/\\d*.html)\"[ class=\"empty\"]*>(.*?)</a></dd>",
       "<dd><a href=\"/1_2/3.html\" class=\"empty\">t</a></dd>", {"/1_2/3.html", "t"}},
      {"<dd><a href=\"(/\\d*_\\d*/\\d*.html)\"[ class=\"empty\"]*>(.*?)</a></dd>",
       "<dd><a href=\"/1_2/4.html\">u</a></dd>", {"/1_2/4.html", "u"}},
  };
  for (const auto& c : cases) {
    RegexMatcherPtr m = Exec(c.pattern, c.subject);
    ASSERT_EQ(m->MatchCount(), 1) << c.pattern;
    std::vector<std::string> got;
    for (int32_t g = 1; g <= m->SubMatchCount(); ++g) got.push_back(m->SubMatchText(1, g));
    EXPECT_EQ(got, c.groups);
  }
}

TEST(RegexMatcher, RunawayBacktrackingStopsTheSearch) {
  // Rows that almost match the search-row pattern: every lazy gap can
  // stretch over the rest of the page and the last piece never comes. The
  // search gives up instead of hanging; rows found before stay.
  const std::string pattern =
      "<tr id=\"nr\">[\\s\\S]*?f=\"(.*?)\">(.*?)</a>[\\s\\S]*?k\">(.*?)</a>[\\s\\S]*?\">(.*?)</td>"
      "[\\s\\S]*?\">(\\d*)</td>[\\s\\S]*?\"center\">(.*?)</td>";
  std::string row =
      "<tr id=\"nr\"><td><a href=\"/b/1\">N</a></td><td><a href=\"/c\" k\">L</a></td>"
      "<td class=\"x\">A</td><td class=\"x\">1700000000</td><td class=\"center\">T</td></tr>\n";
  std::string almost = row;
  almost.replace(almost.find("center"), 6, "centre");
  std::string page = row + row;
  for (int i = 0; i < 2000; ++i) page += almost;
  platform::RegExp re;
  re.SetPattern(pattern);
  re.SetIgnoreCase(true);
  re.SetGlobal(true);
  auto matches = re.Execute(page);
  ASSERT_NE(matches, nullptr);
  EXPECT_EQ(matches->Count(), 2u);
  EXPECT_TRUE(matches->LimitHit());
}

}  // namespace
