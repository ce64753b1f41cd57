/*
 * Checks the reading and writing of single ini values against real files on disk. A test puts raw
 * bytes into config.ini, or leaves the file out, then calls the readers and writers with a path, a
 * section and a key. Results are judged by what reads back, by the file's links and permissions,
 * and by the text captured from standard error.
 */
#include "app/ini_settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/codepage.h"
#include "../test_folder.h"

namespace fs = std::filesystem;

namespace {

class IniSettings : public ::testing::Test {
 protected:
  // A folder of each test's own: a file found unreadable stays so for the
  // whole process.
  void SetUp() override {
    dir_ = FreshTestFolder("qv_ini");
    file_ = dir_ / "config.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps the \r\n given here as it stands, and the file is replaced whole. The
  // temporary stream closes at the end of the statement, so a reader called next sees all the
  // bytes.
  void Put(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  fs::path dir_, file_;
};

TEST_F(IniSettings, IntegersReadTheLeadingNumberOrTheDefault) {
  EXPECT_EQ(ReadIniInt(file_, "Set", "color", 17), 17);  // no file
  // The number ends at the first character that is no digit, so -12px gives -12. A value too large
  // for int is held at its top: 99999999999 gives 2147483647.
  Put("[Set]\r\ncolor=abc\r\na=-12px\r\nb=+7\r\nc=\r\nd=99999999999\r\n[Other]\r\nx=1\r\n");
  struct Case {
    const char* key;
    int def;
    int want;
  } cases[] = {
      {"color", 5, 0},  // a stored text without a number is 0, not the default
      {"a", 5, -12},   {"b", 5, 7},  {"c", 5, 0},
      {"d", 5, 2147483647},
      {"missing", 5, 5},
      {"missing", -3, -3},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadIniInt(file_, "Set", c.key, c.def), c.want) << c.key;
  EXPECT_EQ(ReadIniInt(file_, "Set", "x", 4), 4);  // key of another section
}

TEST_F(IniSettings, BooleansAreTrueOnlyForTrueOrZhen) {
  // Only the exact lower-case true and the GBK bytes of 真 count. TRUE, 1 and an empty value are
  // false even with a default of true; the default matters only for the missing key.
  Put("[Set]\r\nzh=" + platform::Utf8ToGbk("真") + "\r\nup=TRUE\r\none=1\r\nt=true\r\nempty=\r\n");
  struct Case {
    const char* key;
    bool def;
    bool want;
  } cases[] = {
      {"zh", false, true}, {"t", false, true},       {"up", true, false},
      {"one", true, false}, {"empty", true, false},  {"missing", true, true},
      {"missing", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadIniBool(file_, "Set", c.key, c.def), c.want) << c.key;
}

TEST_F(IniSettings, WrittenValuesReadBack) {
  for (bool v : {true, false}) {
    ASSERT_TRUE(WriteIniBool(file_, "ReadWindows", "pin", v));
    // The default is the opposite of what was written, so a value that never reached the file
    // would show.
    EXPECT_EQ(ReadIniBool(file_, "ReadWindows", "pin", !v), v);
  }
  ASSERT_TRUE(WriteIniInt(file_, "Set", "color", -40));
  EXPECT_EQ(ReadIniInt(file_, "Set", "color", 0), -40);
  EXPECT_EQ(ReadIniBool(file_, "ReadWindows", "pin", true), false);
}

TEST_F(IniSettings, WritesGoThroughALinkAndNeverOverAReadOnlyFile) {
  const std::string before = "[Set]\r\ncolor=5\r\n";
  const fs::path real = dir_ / "settings" / "real.ini";
  fs::create_directories(real.parent_path());
  const std::function<bool()> writes[] = {
      [&] { return WriteIniInt(file_, "Set", "color", 40); },
      [&] { return WriteIniBool(file_, "Set", "color", true); },
      [&] { return WriteIniText(file_, "Set", "color", "40"); },
  };
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  struct Case {
    const char* what;
    bool link;
    bool writable;
  } cases[] = {
      {"a link to a writable file", true, true},
      {"a read-only file", false, false},
      {"a link to a read-only file", true, false},
  };
  for (const Case& c : cases) {
    for (size_t w = 0; w < std::size(writes); ++w) {
      SCOPED_TRACE(testing::Message() << c.what << ", write " << w);
      fs::remove(file_);
      fs::remove(real);
      const fs::path holder = c.link ? real : file_;
      std::ofstream(holder, std::ios::binary) << before;
      // A relative link target is resolved from the link's own folder, so this points at
      // settings/real.ini under dir_.
      if (c.link) fs::create_symlink(fs::path("settings") / "real.ini", file_);
      if (!c.writable) fs::permissions(holder, readOnly);
      const fs::perms perms = fs::status(holder).permissions();
      testing::internal::CaptureStderr();
      EXPECT_EQ(writes[w](), c.writable);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("cannot write color of [Set]") != std::string::npos, !c.writable) << err;
      EXPECT_EQ(fs::is_symlink(file_), c.link);
      EXPECT_EQ(fs::status(holder).permissions(), perms);
      // All three writes replace 5 with something else, so still reading 5 means that nothing was
      // written.
      EXPECT_EQ(ReadIniText(file_, "Set", "color") != "5", c.writable);
      fs::permissions(holder, fs::perms::owner_all);
    }
  }
}

// A config.ini that cannot be read gives the defaults and is not written
// for the rest of the run, not even once it could be read again; a missing
// one is no such file.
TEST_F(IniSettings, AnUnreadableFileIsNotWrittenInTheRun) {
  // A folder in the file's place makes reading fail with EISDIR, whatever rights the tests run
  // with.
  fs::create_directory(file_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadIniInt(file_, "Set", "color", 17), 17);
  EXPECT_TRUE(ReadIniBool(file_, "Set", "top", true));
  EXPECT_FALSE(WriteIniInt(file_, "Set", "color", 40));
  std::string err = testing::internal::GetCapturedStderr();
  const std::string readLine = "cannot read " + file_.string() + ": " + std::strerror(EISDIR);
  EXPECT_NE(err.find(readLine), std::string::npos) << err;
  // Equal first and last positions mean the line occurs once, though two reads and a write met the
  // bad file.
  EXPECT_EQ(err.find(readLine), err.rfind(readLine)) << "said more than once:\n" << err;
  EXPECT_NE(err.find("cannot write color of [Set]"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_directory(file_) && fs::is_empty(file_));

  fs::remove(file_);
  Put("[Set]\r\ncolor=5\r\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteIniBool(file_, "Set", "top", false));
  EXPECT_FALSE(WriteIniText(file_, "Set", "engine", "x"));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write engine of [Set] to " + file_.string() + ": it could not be read in this run"),
            std::string::npos)
      << err;
  // Reading works again once the file is good: 5 is the stored value, not the default 0. Only
  // writing stays refused, so engine was not added.
  EXPECT_EQ(ReadIniInt(file_, "Set", "color", 0), 5);
  EXPECT_EQ(ReadIniText(file_, "Set", "engine"), "");

  const fs::path missing = dir_ / "other.ini";
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadIniInt(missing, "Set", "color", 3), 3);
  EXPECT_TRUE(WriteIniInt(missing, "Set", "color", 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadIniInt(missing, "Set", "color", 3), 4);
}

TEST_F(IniSettings, LongValueIsCutAtTheReadBuffer) {
  Put("[Set]\r\nengine=" + std::string(20 * 1024, '7') + "\r\n");
  // The value holds 20480 digits. The text reader gives back kIniReadBuffer - 1 of them, and the
  // integer reader holds the number at the top of int.
  EXPECT_EQ(ReadIniText(file_, "Set", "engine"), std::string(kIniReadBuffer - 1, '7'));
  EXPECT_EQ(ReadIniInt(file_, "Set", "engine", 0), 2147483647);
}

}  // namespace
