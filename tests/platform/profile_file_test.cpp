#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "../test_folder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process, as the user nobody when `asNobody`; its
// exit code (97 for an exception), or -1 when it did not exit (a read that
// hangs is ended after a minute).
int ExitCodeInChild(bool asNobody, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(98);
    int code = 97;
    try {
      code = body();
    } catch (...) {
    }
    // Never back into the test, which the parent runs.
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
  std::set<std::string> Names() const {
    std::set<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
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

// A file that is there but cannot be read gives the default and says why,
// and a write refuses it rather than put a file of its own in its place. A
// FIFO must not make either wait for a writer that never comes.
TEST_F(ProfileFile, UnreadableFileGivesTheDefaultAndIsLeftAlone) {
  const bool root = ::geteuid() == 0;
  // Root reads every file: a file no one may read is tried as nobody, who
  // must be able to write beside it.
  fs::permissions(dir_, fs::perms::all);
  const std::string held = "[Set]\r\ncolor=5\r\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool asNobody;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0666), 0); }, false},
      {"a directory", [&] { fs::create_directory(file_); }, false},
      {"readable by no one, writable by all",
       [&] {
         Put(held);
         fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
       },
       root},
      {"a loop of symbolic links",
       [&] {
         fs::create_symlink("loop.ini", file_);
         fs::create_symlink("config.ini", dir_ / "loop.ini");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    c.make();
    const fs::file_status before = fs::symlink_status(file_);
    const std::set<std::string> names = Names();
    const fs::path dir = dir_, file = file_;
    // Bit 1: the read gave the default; bit 2: it said why; bit 4: the write
    // went through.
    const int code = ExitCodeInChild(c.asNobody, [dir, file] {
      if (::access(dir.c_str(), W_OK | X_OK) != 0) return 99;
      std::string why;
      const bool defaulted = ReadProfileString("Set", "color", "DEF", 10240, file, &why) == "DEF";
      const bool written = WriteProfileString("Set", "color", "7", file);
      return (defaulted ? 1 : 0) | (why.empty() ? 0 : 2) | (written ? 4 : 0);
    });
    if (code == 99) {
      // Only this case needs nobody; the others still run.
      std::printf("skipped: the test folder is out of reach of nobody\n");
      continue;
    }
    EXPECT_EQ(code, 1 | 2) << (code == -1 ? "did not end" : "");
    EXPECT_EQ(fs::symlink_status(file_).type(), before.type());
    EXPECT_EQ(fs::symlink_status(file_).permissions(), before.permissions());
    EXPECT_EQ(Names(), names);  // no temporary file either
    if (fs::is_directory(fs::symlink_status(file_))) {
      EXPECT_TRUE(fs::is_empty(file_));
    } else if (fs::is_regular_file(fs::symlink_status(file_))) {
      fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(Contents(), held);
    }
  }
}

TEST_F(ProfileFile, UnwritableFileReportsFalseAndLeavesNothing) {
  fs::path sub = dir_ / "missing_dir" / "config.ini";
  EXPECT_FALSE(WriteProfileString("Set", "color", "1", sub));
  EXPECT_FALSE(fs::exists(sub.parent_path()));
}

}  // namespace
