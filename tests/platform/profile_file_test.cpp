#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "../test_folder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("qv_profile");
    file_ = dir_ / "config.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& bytes) {
    std::ofstream(file_, std::ios::binary) << bytes;
  }
  std::string Contents() {
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Read(std::string_view section, std::string_view key, std::string_view def = "DEF",
                   size_t size = 10240) {
    return ReadProfileString(section, key, def, size, file_);
  }
  fs::path dir_, file_;
};

TEST_F(ProfileFile, ReadsWithProfileRules) {
  Put("; comment=no\r\n"
      "top=before any section\r\n"
      "[Set]\r\n"
      "  engine = 0108c2f066fd81f2  \r\n"
      "Color=42\n"
      "empty=\r\n"
      "quoted=\"  padded  \"\r\n"
      "single='x'\r\n"
      "half=\"x\r\n"
      "noequals\r\n"
      "[ ReadWindows ]\r\n"
      "font=" + Utf8ToGbk("宋体") + "\r\n"
      "[set]\r\n"
      "late=second section of the same name is not read\r\n");
  struct Case {
    const char* section;
    const char* key;
    std::string want;
  } cases[] = {
      {"Set", "engine", "0108c2f066fd81f2"},
      {"SET", "COLOR", "42"},  // names ignore case; LF-only lines read too
      {"Set", "empty", ""},    // a present empty value is not the default
      {"Set", "quoted", "  padded  "},
      {"Set", "single", "x"},
      {"Set", "half", "\"x"},
      {"Set", "noequals", "DEF"},
      {"Set", "top", "DEF"},
      {"Set", "; comment", "DEF"},
      {"ReadWindows", "font", Utf8ToGbk("宋体")},
      {"Set", "late", "DEF"},
      {"Missing", "engine", "DEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.section, c.key), c.want) << c.section << "/" << c.key;
}

TEST_F(ProfileFile, MissingFileGivesDefaultWithoutTrailingBlanks) {
  EXPECT_EQ(Read("Set", "engine", "abc  \t"), "abc");
  EXPECT_EQ(Read("Set", "engine", ""), "");
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileFile, GbkTrailBytesAreNotFoldedAsLetters) {
  // 0xC4 0x61 and 0xC4 0x41 are two different characters whose trail bytes
  // are "a" and "A".
  Put("[S]\r\n\xC4\x61=one\r\n");
  EXPECT_EQ(Read("S", "\xC4\x61"), "one");
  EXPECT_EQ(Read("S", "\xC4\x41"), "DEF");
}

TEST_F(ProfileFile, LongValueIsCutToTheBuffer) {
  std::string big(20 * 1024, 'x');
  Put("[S]\r\nk=" + big + "\r\n");
  EXPECT_EQ(Read("S", "k"), std::string(10239, 'x'));
  // A double-byte character that would be split is left out whole.
  Put("[S]\r\nk=a" + Utf8ToGbk("汉字") + "\r\n");
  EXPECT_EQ(Read("S", "k", "", 5), "a" + Utf8ToGbk("汉"));
  EXPECT_EQ(Read("S", "k", "", 4), "a" + Utf8ToGbk("汉"));
  EXPECT_EQ(Read("S", "k", "", 3), "a");
  EXPECT_EQ(Read("S", "nothere", "0123456789", 5), "0123");
}

TEST_F(ProfileFile, WritesKeepEveryOtherLine) {
  Put("; my notes\n[Set]\nengine=old\n\n[ReadWindows]\nfont=x\n");
  ASSERT_TRUE(WriteProfileString("set", "ENGINE", "new", file_));
  ASSERT_TRUE(WriteProfileString("Set", "color", "7", file_));
  ASSERT_TRUE(WriteProfileString("ReadWindows", "size", "12", file_));
  ASSERT_TRUE(WriteProfileString("Other", "k", Utf8ToGbk("值"), file_));
  EXPECT_EQ(Contents(),
            "; my notes\n[Set]\nENGINE=new\ncolor=7\r\n\n[ReadWindows]\nfont=x\nsize=12\r\n"
            "[Other]\r\nk=" + Utf8ToGbk("值") + "\r\n");
  EXPECT_EQ(Read("Set", "engine"), "new");
  EXPECT_EQ(Read("Other", "K"), Utf8ToGbk("值"));
}

TEST_F(ProfileFile, FirstWriteCreatesTheFile) {
  ASSERT_TRUE(WriteProfileString("Set", "color", "12", file_));
  EXPECT_EQ(Contents(), "[Set]\r\ncolor=12\r\n");
  // A file whose last line has no line end gets one before the next line.
  Put("[Set]\r\na=1");
  ASSERT_TRUE(WriteProfileString("Set", "b", "2", file_));
  EXPECT_EQ(Contents(), "[Set]\r\na=1\r\nb=2\r\n");
}

TEST_F(ProfileFile, UnwritableFileReportsFalseAndLeavesNothing) {
  fs::path sub = dir_ / "missing_dir" / "config.ini";
  EXPECT_FALSE(WriteProfileString("Set", "color", "1", sub));
  EXPECT_FALSE(fs::exists(sub.parent_path()));
}

}  // namespace
