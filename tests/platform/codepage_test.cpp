/*
 * Converts text between GBK, UTF-8 and UTF-16 and compares the exact results, going from good text
 * to broken input, characters GBK lacks and a long run. What can't be converted becomes a question
 * mark and the rest still goes through. The last test holds the table decoder to the results of
 * GbkToUtf16.
 */
#include "platform/codepage.h"
#include "platform/gbk_utf8_table.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Codepage, RoundTripsChineseAndAscii) {
  std::string utf8 = "第一章 风起 abc \xE2\x82\xAC";  // ends in the euro sign
  std::string gbk = Utf8ToGbk(utf8);
  // The euro sign shrinks from three UTF-8 bytes to the single byte 0x80.
  EXPECT_EQ(gbk, std::string("\xB5\xDA\xD2\xBB\xD5\xC2 \xB7\xE7\xC6\xF0 abc \x80"));
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf16ToGbk(GbkToUtf16(gbk)), gbk);
  EXPECT_EQ(GbkToUtf16(gbk), u"第一章 风起 abc \u20AC");
}

TEST(Codepage, BadInputNeverStopsTheConversion) {
  // A bad lead byte must not swallow its neighbour: after 0xD2 the line feed survives.
  struct Case {
    const char* name;
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"lone lead byte at the end", std::string("ab\xD2"), "ab?"},
      {"lead byte before an ASCII control", std::string("\xD2\x0A" "c"), "?\nc"},
      {"0xFF is no character", std::string("x\xFFy"), "x?y"},
      {"embedded zero bytes are kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", std::string(), std::string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.name;
    EXPECT_EQ(Utf16ToGbk(GbkToUtf16(c.gbk)), c.utf8) << c.name;  // all results here are ASCII
  }
}

TEST(Codepage, CharactersOutsideGbkBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");            // emoji: one "?"
  EXPECT_EQ(Utf16ToGbk(u"a\U0001F600b"), "a?b");                      // surrogate pair: one "?"
  EXPECT_EQ(Utf16ToGbk(std::u16string(u"a\xD800" u"b")), "a?b");      // lone surrogate
  // Only 0xC3 is replaced; the bracket, no continuation byte, is kept.
  EXPECT_EQ(Utf8ToGbk("a\xC3(b"), "a?(b");                             // broken UTF-8
  EXPECT_EQ(Utf8ToGbk("\xE0\xA4\x85"), "?");                          // Devanagari
}

TEST(Codepage, LargeTextConvertsWhole) {
  std::string gbk;
  for (int i = 0; i < 200000; ++i) gbk += "\xD2\xFD" "a";
  std::string utf8 = GbkToUtf8(gbk);
  // Each round adds three GBK bytes, which become 3 + 1 bytes of UTF-8.
  EXPECT_EQ(utf8.size(), 200000u * 4);
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

TEST(Codepage, TableDecoderGivesWhatTheCodecGives) {
  const std::string cases[] = {
      "plain ascii\r\n",
      "\xC4\xE3\xBA\xC3\r\n\xCA\xC0\xBD\xE7",  // 你好 CR LF 世界
      std::string("\x80 euro, lone lead \x81", 19),
      "\x81\x20 lead with no trail, \xFF byte, \xA1\x7F bad trail",
      "\xA2\xA1 unmapped pair, \xFE\xFE user area, \xA3\xC1 full-width A",
      std::string("zero \0 inside", 13),
  };
  for (const std::string& gbk : cases) {
    SCOPED_TRACE(gbk);
    // One unit per input byte is room enough, as a character takes one or two bytes and gives one
    // unit; the returned count then trims the rest.
    std::u16string units(gbk.size(), u'\0');
    units.resize(platform::GbkToUtf16Fast(gbk, units.data()));
    EXPECT_EQ(units, platform::GbkToUtf16(gbk));
  }
}
