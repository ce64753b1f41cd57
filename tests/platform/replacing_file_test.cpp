#include "platform/replacing_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>

#include "platform/profile_file.h"
#include "../test_folder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("qv_replace");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }
  static void Put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string Get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

// Saving through a link keeps the link and changes the file it names,
// whether the link is absolute, relative, chained or names no file yet.
TEST_F(ReplacingFileTest, LinksAreWrittenThrough) {
  fs::create_directories(dir_ / "real");
  struct Case {
    const char* name;
    std::function<fs::path()> make;  // returns the file the link ends at
  } cases[] = {
      {"absolute", [&] { Put(dir_ / "real/a", "old"); fs::create_symlink(dir_ / "real/a", dir_ / "link"); return dir_ / "real/a"; }},
      {"relative", [&] { Put(dir_ / "real/b", "old"); fs::create_symlink("real/b", dir_ / "link"); return dir_ / "real/b"; }},
      {"chained", [&] {
         Put(dir_ / "real/c", "old");
         fs::create_symlink("c", dir_ / "real/c-link");
         fs::create_symlink("real/c-link", dir_ / "link");
         return dir_ / "real/c";
       }},
      {"dangling", [&] { fs::create_symlink("real/new", dir_ / "link"); return dir_ / "real/new"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "link");
    const fs::path end = c.make();
    int error = -1;
    ASSERT_TRUE(ReplaceFileAtomically(dir_ / "link", "new", &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "link")));
    EXPECT_EQ(Get(end), "new");
    EXPECT_EQ(Get(dir_ / "link"), "new");
  }
  // No temporary file stays in either folder.
  for (const auto& name : Names(dir_)) EXPECT_FALSE(name.starts_with(".qv-")) << name;
  for (const auto& name : Names(dir_ / "real")) EXPECT_FALSE(name.starts_with(".qv-")) << name;
}

// A file the user made read-only is not replaced, not even by root, who
// passes every access check.
TEST_F(ReplacingFileTest, ReadOnlyFileIsRefusedAndKept) {
  const fs::path file = dir_ / "config.ini";
  Put(file, "[Set]\r\ncolor=5\r\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  int error = 0;
  EXPECT_FALSE(ReplaceFileAtomically(file, "x", &error));
  EXPECT_EQ(error, EACCES);
  EXPECT_FALSE(WriteProfileString("Set", "color", "7", file));
  EXPECT_EQ(Get(file), "[Set]\r\ncolor=5\r\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"config.ini"});
}

TEST_F(ReplacingFileTest, ReplacedFileKeepsItsPermissionBits) {
  const fs::path file = dir_ / "book.dat";
  Put(file, "old");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(ReplaceFileAtomically(file, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Get(file), "new");
}

// The longest name the file system takes can be written: the temporary
// name does not grow with the target's.
TEST_F(ReplacingFileTest, LongestLegalNameIsWritten) {
  const fs::path file = dir_ / (std::string(251, 'n') + ".txt");
  ASSERT_EQ(file.filename().string().size(), 255u);
  ASSERT_TRUE(ReplaceFileAtomically(file, "text"));
  EXPECT_EQ(Get(file), "text");
}

// A write that is given up (a failed step, a cancelled download) leaves the
// old file as it was and nothing else.
TEST_F(ReplacingFileTest, AbandonedWriteLeavesTheOldFile) {
  const fs::path file = dir_ / "book.txt";
  Put(file, "old");
  {
    ReplacingFile f(file);
    ASSERT_TRUE(f.Opened());
    ASSERT_TRUE(f.Write("half"));
    EXPECT_TRUE(fs::exists(f.TemporaryPath()));
  }
  {
    ReplacingFile f(file);
    ASSERT_TRUE(f.Write("all"));
    f.Fail();
    EXPECT_FALSE(f.Commit());
    EXPECT_FALSE(f.Write("more"));
  }
  EXPECT_EQ(Get(file), "old");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"book.txt"});
}

TEST_F(ReplacingFileTest, MissingFolderFailsWithItsReason) {
  int error = 0;
  EXPECT_FALSE(ReplaceFileAtomically(dir_ / "no-such-folder" / "book.dat", "x", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(ReplaceFileAtomically(dir_, "x", &error));
  EXPECT_EQ(error, EISDIR);
}

// Leftovers of a killed writer go; a live writer's file, the user's own
// files and names that only look alike stay.
TEST_F(ReplacingFileTest, LeftoversOfKilledWritersAreRemoved) {
  Put(dir_ / "book.dat", "shelf");
  Put(dir_ / ".qv-abc123.tmp", "killed");
  Put(dir_ / ".qv-XYZ789.tmp", "killed");
  Put(dir_ / "book.dat.tmp-a1b2c3", "older version");
  Put(dir_ / "config.ini.tmp4242", "older version");
  Put(dir_ / "config.ini.tmpl", "user's");
  Put(dir_ / "book.dat.tmp-notes.txt", "user's");
  Put(dir_ / ".qv-short.tmp", "not ours");
  Put(dir_ / "notes.tmp", "user's");
  ReplacingFile live(dir_ / "config.ini");
  ASSERT_TRUE(live.Opened());
  const std::string liveName = live.TemporaryPath().filename().string();

  EXPECT_EQ(RemoveLeftoverTemporaries(dir_, {"book.dat.tmp-", "config.ini.tmp"}), 4);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"book.dat", ".qv-short.tmp", "notes.tmp", "config.ini.tmpl",
                                                "book.dat.tmp-notes.txt", liveName}));
  ASSERT_TRUE(live.Write("[Set]") && live.Commit());
  EXPECT_EQ(Get(dir_ / "config.ini"), "[Set]");
}

}  // namespace
