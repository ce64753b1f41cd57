#include "host/text_helpers.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {
std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
}  // namespace

TEST(TextBetween, Markers) {
  struct Case {
    std::string text, start, end, want;
  } cases[] = {
      {"<b>name</b>", "<b>", "</b>", "name"},
      {"no markers here", "<b>", "</b>", ""},
      {"<b>no end", "<b>", "</b>", ""},
      {"</b>before<b>x</b>", "<b>", "</b>", "x"},  // the end marker is searched behind the start
      {"<b></b>", "<b>", "</b>", ""},               // adjacent markers
      {"a<b>1</b><b>2</b>", "<b>", "</b>", "1"},   // first occurrence
      {"<a href=\"/book/7\">", G("href=#引号"), G("#引号"), "/book/7"},
      {"xx", "", "x", ""},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.want) << c.text;
}

TEST(TextBetween, NeverMatchesAtATrailByte) {
  // 0xD2 0x41 is one double-byte character whose trail byte is "A".
  std::string text = B({0xD2, 'A', 'x', 'A', 'y', 'B'});
  EXPECT_EQ(TextBetween(text, "A", "B"), "y");
  // The end marker is not found at a trail byte either.
  EXPECT_EQ(TextBetween(B({'[', 0xB0, ']', 'x', ']'}), "[", "]"), B({0xB0, ']', 'x'}));
  // A lone lead byte at the very end is a character of its own.
  EXPECT_EQ(TextBetween(B({'a', 'b', 0xD2}), "a", B({0xD2})), "b");
}

TEST(TextBetween, PositionAndCase) {
  EXPECT_EQ(TextBetween("<b>1</b><b>2</b>", "<b>", "</b>", 2), "2");
  EXPECT_EQ(TextBetween("<b>1</b>", "<b>", "</b>", -5), "1");
  EXPECT_EQ(TextBetween("<B>x</b>", "<b>", "</B>", 0, true), "x");
  EXPECT_EQ(TextBetween("<B>x</b>", "<b>", "</B>"), "");
}

TEST(TextBefore, ForwardAndBackward) {
  struct Case {
    std::string text, marker;
    int start;
    std::string want;
  } cases[] = {
      {"Book[1].Name", "[", 0, "Book"},
      {"Book[1].Name", "[", 1, "Book"},
      {"a[b[c", "[", 3, "a[b"},
      {"no marker", "[", 0, ""},
      {"a[b[c", "[", -2, "a"},  // must lie within the first 5-2-1 = 2 bytes
      {"a[b[c", "[", -3, ""},   // within the first 1 byte: none
      {"abc]", "]", -1, ""},    // -1: a marker on the last byte is not found
      {"ab]c", "]", -1, "ab"},
      {B({0xD2, '[', '[', 'x'}), "[", 0, B({0xD2, '['})},  // skips the trail byte
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextBefore(c.text, c.marker, c.start), c.want) << c.text << " " << c.start;
}

TEST(Base64Decode, StopPositions) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"YWI", std::string("ab\0", 3)},    // missing positions read as "A"
      {"YQ", std::string("a\0\0", 3)},
      {"YWJjYQ", std::string("abca\0\0", 6)},
      {"YWJjY", std::string("abc`\0\0", 6)},  // the end reads as "A": no stop
      {"YWJjY===", "abc"},                 // one valid character, then a stop: nothing
      {"YWJj\n", "ab"},                    // a lone LF starts a group that stops at 1
      {"YWJj\r\nYWJj", "abcabc"},          // CR LF pairs vanish
      {"YW Jj", "abc"},
      {"YWJj\r", "ab"},                    // a lone CR stays
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.want) << c.text;
}

TEST(Base64Decode, SlotsCarryAcrossStoppedGroups) {
  // "YWJj" sets slots 2..4; "Q*==" stops at 2, so slot 2 holds "*" (0x2A)
  // and slots 3, 4 keep "J" (9) and "j" (35). Three bytes come out, minus 3.
  EXPECT_EQ(Base64Decode("YWJjQ*=="), "abc");
  // A group stopped in the middle is still emitted with its kept slots.
  Bytes b = Base64Decode("YW*jYWJj");
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b.substr(3), "abc");
  EXPECT_EQ(static_cast<unsigned char>(b[0]), ((24u << 2) | (22u >> 4)) & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(b[1]), ((22u << 4) | (0x2Au >> 2)) & 0xFF);
  // A space behind a stopped group is still removed before the groups are cut.
  Bytes c = Base64Decode("YQ==YW Jj");
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c.substr(3), "abc");
}

TEST(Base64Decode, CleanUpComesBeforeTheGroups) {
  // A space or CR LF behind a stopping "=" is removed before the text is cut
  // into groups, so "YQ=Y" is the first group and "WJj" the second. Reading
  // the raw text in groups gives "YQ= " and then "YWJj" (a, ?, ?, abc).
  const Bytes want = B({0x61, 0x0F, 0x40, 0x58, 0x98, 0xC0});
  const char* cases[] = {"YQ= YWJj", "YQ=\r\nYWJj", "YQ=  YWJj", "YQ=\xA1\xA1YWJj"};
  for (const char* text : cases) {
    EXPECT_EQ(Base64Decode(text), want) << text;
    EXPECT_EQ(Base64DecodeAlwaysClean(text), want) << text;
  }
}

TEST(Base64Decode, SpacesAndTrimming) {
  EXPECT_EQ(Base64Decode(G("YW　Jj")), "abc");  // full-width space
  EXPECT_EQ(Base64Decode("YWI", true), "ab");
  EXPECT_EQ(Base64Decode("AAAA", true), "");
  EXPECT_EQ(Base64DecodeText("YQ"), "a");
  EXPECT_EQ(Base64DecodeText("YQBi"), "a");  // cut at the first zero byte
}

TEST(Base64DecodeText, GbkRoundTrip) {
  // "第一章" in GBK is B5 DA D2 BB D5 C2.
  EXPECT_EQ(Base64DecodeText("tdrSu9XC"), G("第一章"));
}

TEST(Base64Decode, LargeAndHostileInput) {
  std::string big(10 << 20, 'Q');
  EXPECT_EQ(Base64Decode(big).size(), (10u << 20) / 4 * 3);
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk += static_cast<char>(i * 37);
  EXPECT_LE(Base64Decode(junk).size(), junk.size());
  EXPECT_EQ(Base64Decode(B({0xD2})), "");  // a lone lead byte stops at 1: 3 - 4 < 0
}

TEST(TrimTrailingZeroBytes, Forms) {
  EXPECT_EQ(TrimTrailingZeroBytes(std::string("A\0B\0\0", 5)), std::string("A\0B", 3));
  EXPECT_EQ(TrimTrailingZeroBytes(std::string("\0\0", 2)), "");
  EXPECT_EQ(TrimTrailingZeroBytes(""), "");
}

TEST(UrlHost, Forms) {
  struct Case {
    std::string address;
    bool lastTwo, keepPort;
    std::string want;
  } cases[] = {
      {"", false, false, ""},
      {"HTTPS://Read.AshGrove.Example:8443/book/1", true, false, "ashgrove.example"},
      {"HTTPS://Read.AshGrove.Example:8443/book/1", true, true, "ashgrove.example:8443"},
      {"HTTPS://Read.AshGrove.Example:8443/book/1", false, false, "read.ashgrove.example"},
      {"www.fernquill.example", false, false, "www.fernquill.example"},
      {"www.fernquill.example", true, false, "fernquill.example"},
      {"http://localhost:8080/x", true, false, "localhost"},
      {"http://a.b.co.uk/x", true, false, "co.uk"},
      {"x/http://a.example/", false, false, "a.example"},  // "http://" anywhere counts
      {"https://", false, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UrlHost(c.address, c.lastTwo, c.keepPort), c.want) << c.address;
}

TEST(UrlHost, KeepsDoubleByteCharactersAsTheyAre) {
  // 0xD2 0x41: the trail byte "A" must not be lower-cased.
  std::string host = UrlHost(B({'h', 't', 't', 'p', ':', '/', '/', 'X', 0xD2, 'A', '.', 'C', 'N', '/'}));
  EXPECT_EQ(host, B({'x', 0xD2, 'A', '.', 'c', 'n'}));
}

TEST(UrlHost, LabelCountForm) {
  struct Case {
    std::string address;
    int labels;
    bool lastTwo;
    std::string want;
  } cases[] = {
      {"http://a.b.c.example/p", 0, true, "example"},
      {"http://a.b.c.example/p", 1, true, "c.example"},
      {"http://a.b.c.example/p", 0, false, "c.example"},
      {"http://a.b.c.example/p", 1, false, "b.c.example"},
      {"https://example/p", 0, false, "example"},
      {"https://x.example:81/p", 0, true, "example"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UrlHost(c.address, c.lastTwo, false, c.labels), c.want) << c.address << " " << c.labels;
}

TEST(BytesAddress, EmptyHasNone) {
  Bytes empty, one("x");
  EXPECT_EQ(BytesAddress(empty), nullptr);
  EXPECT_EQ(BytesAddress(one), one.data());
}
