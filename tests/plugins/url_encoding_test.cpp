#include "plugins/common/site_fetch.h"
#include "plugins/common/url_encoding.h"

#include <gtest/gtest.h>

#include "platform/code_pages.h"
#include "platform/codepage.h"

namespace {

std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

TEST(UrlEncode, Cases) {
  struct Case {
    std::string text;
    bool keepSafe, toUtf8;
    std::string want;
  } cases[] = {
      {"", false, false, ""},
      {"", true, true, ""},
      {"ab", false, false, "%61%62"},
      {"\n", false, false, "%0A"},
      {G("中"), false, false, "%D6%D0"},
      {G("中"), false, true, "%E4%B8%AD"},
      {"azAZ09-./ _~", true, false, "azAZ09-.%2F%20%5F%7E"},
      {G("中a"), true, true, "%E4%B8%ADa"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UrlEncode(c.text, c.keepSafe, c.toUtf8), c.want) << c.text;
}

TEST(CodePages, WideBytesAndBack) {
  // Wide bytes end in one zero unit; a text stops at its first zero byte.
  EXPECT_EQ(MultiByteToWide(G("中a"), 936), std::string("\x2D\x4E" "a\0\0\0", 6));
  EXPECT_EQ(MultiByteToWide(std::string("a\0b", 3), 65001), std::string("a\0\0\0", 4));
  EXPECT_EQ(MultiByteToWide("", 936), std::string("\0\0", 2));
  EXPECT_EQ(WideToMultiByte(std::string("\x2D\x4E\0\0x\0", 6), 936), G("中"));
  EXPECT_EQ(AnsiToUtf8(G("中文ab")), "中文ab");
  // A code page the platform refuses gives nothing.
  EXPECT_EQ(MultiByteToWide("a", 1252), "");
  EXPECT_EQ(WideToMultiByte(std::string("a\0", 2), 1252), "");
  // A character GBK cannot hold becomes "?".
  EXPECT_EQ(WideToMultiByte(MultiByteToWide("\xF0\x9F\x98\x80", 65001), 936), "?");
}

TEST(Utf8ToGbkText, Cases) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"", ""},
      {"中文abc", G("中文abc")},
      {"a\xFFz", "a?z"},                   // an invalid byte is the default character
      {"a\xE4\xB8z", "a?z"},               // so is a cut-off sequence
      {"\xED\xA0\x80", "???"},             // an encoded surrogate is not UTF-8
      {std::string("ab\0cd", 5), "ab"},    // a zero byte ends the text
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToGbkText(c.bytes), c.want) << c.bytes;
}

}  // namespace

TEST(ReplaceAll, OnlyWholeCharactersAreReplaced) {
  struct Case {
    std::string text, from, to, want;
  } cases[] = {
      {"a<br/>b<br/>", "<br/>", "\r\n", "a\r\nb\r\n"},
      {"\xD2<br/>", "<br/>", "|", "\xD2<br/>"},       // "<" is the trail byte of 0xD2 0x3C
      {"\xD2\x41\x41", "A", "b", "\xD2\x41" "b"},      // the first "A" is a trail byte
      {"x\xA1\xA1y", "\xA1\xA1", "", "xy"},            // full-width space
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.want) << c.text;
  // Thousands of replacements stay linear: no rescan from the start per hit.
  std::string chapter;
  for (int i = 0; i < 50000; ++i) chapter += "\xD5\xC2<br/>";
  EXPECT_EQ(ReplaceAll(chapter, "<br/>", "\r\n").size(), 50000u * 4);
}
