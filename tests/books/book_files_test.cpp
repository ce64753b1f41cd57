// The text and VMK book files, written and read back without any window.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include "books/book_files.h"
#include "books/length_prefixed.h"
#include "vmk_reader.h"
#include "host/date_time.h"
#include "platform/codepage.h"
#include "../test_folder.h"

namespace fs = std::filesystem;

namespace {

// Book records hold GBK bytes while this source is UTF-8, so the literals that go into a book or
// are looked for in a file pass through here.
Text G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A book of `count` chapters numbered 1..count; chapter i is selected
// when `selected` holds i.
BookRecord MakeBook(int count, const std::set<int>& selected) {
  BookRecord b;
  b.Name = G("潮声二十五夜");
  b.Author = G("许青禾");
  b.Stats = G("连载中");
  b.Type = G("都市");
  b.Time = 45000.5;  // 2023-03-15 12:00:00
  b.Introduction = G("海边小城的二十五个夜晚。\r\n第二行。");
  // The length is passed because the bytes end in two NULs: built from the literal alone, the
  // string would stop at 8 bytes, and a writer that cuts a cover at its first NUL would go
  // unnoticed.
  b.Cover = std::string("\x89PNG\r\n\x1a\n\0\0", 10);
  b.Url = "https://www.tanglebrook.example/book/1006/";
  for (int i = 1; i <= count; ++i) {
    ChapterRecord c;
    c.Number = i;
    c.Title = G("第") + std::to_string(i) + G("章 夜潮");
    c.Url = b.Url + std::to_string(i) + ".html";
    if (selected.count(i)) {
      c.Loaded = 1;
      c.Selected = 1;
      // The run of x grows by 37 with each chapter, from 37 in chapter 1 to 925 in chapter 25, so
      // a swapped, repeated or shortened chapter changes the file.
      c.Content = G("　　潮水退去，") + std::string(static_cast<size_t>(i * 37), 'x') + "\r\n" +
                  G("灯还亮着。");
    }
    b.Chapters.push_back(c);
  }
  // ChapterCount covers the whole book and SelectedCount only the ticked chapters. The text file
  // prints the second but places its separators by the first.
  b.ChapterCount = count;
  b.SelectedCount = static_cast<int>(selected.size());
  return b;
}

std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}

// The text file as the layout describes it, built in one piece.
std::string ExpectedTxt(const BookRecord& b) {
  // Only the first line of the introduction gets the four spaces; its own line breaks are copied
  // as they are.
  std::string s = G("书籍信息") + "\r\n" + G("书名：") + b.Name + "\r\n" + G("作者：") + b.Author +
                  "\r\n" + G("类型：") + b.Type + "\r\n" + G("时间：") + TimeToText(b.Time, 0, 0) +
                  "\r\n" + G("简介：") + "\r\n    " + b.Introduction + "\r\n";
  if (!b.Url.empty()) s += G("备注：") + b.Url + "\r\n";
  s += G("章节数量：") + std::to_string(b.SelectedCount) + "\r\n\r\n\r\n";
  for (int i = 1; i <= b.ChapterCount; ++i) {
    const ChapterRecord& c = b.Chapters[static_cast<size_t>(i - 1)];
    if (!c.Selected) continue;
    s += c.Title + "\r\n\r\n" + c.Content;
    // The gap depends on the chapter's place in the book, not among the selected ones. With
    // chapters 1 to 24 of 25 selected, chapter 24 still gets its three line breaks, and the file
    // ends with them.
    if (i != b.ChapterCount) s += "\r\n\r\n\r\n";
  }
  return s;
}

class BookFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("qv_books");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path PathText(const char* name) { return dir_ / name; }
  // Names in the folder other than `keep`: a failed or finished write
  // leaves no temporary file.
  std::vector<std::string> Others(const std::string& keep) {
    // With an empty `keep` no name matches, so everything in the folder is listed.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

TEST_F(BookFilesTest, TextFileByteForByte) {
  struct Case {
    const char* what;
    std::set<int> selected;
    bool withUrl;
    const char* ending;  // the last bytes the file must end with (UTF-8)
  } cases[] = {
      {"all 25: batches after 10 and 20 and the rest", Range(1, 25), true, "灯还亮着。"},
      {"without the book's last chapter", Range(1, 24), true, "灯还亮着。\r\n\r\n\r\n"},
      {"a few, one of them in each batch", {3, 10, 11, 25}, true, "灯还亮着。"},
      {"an empty address leaves the note out", Range(1, 25), false, "灯还亮着。"},
      {"nothing selected", {}, true, "章节数量：0\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BookRecord book = MakeBook(25, c.selected);
    // Clearing the address after the book is made leaves the chapter addresses filled, so only the
    // note line should disappear from the file.
    if (!c.withUrl) book.Url.clear();
    ASSERT_EQ(WriteTxtFile(PathText("书.txt"), book), 0);
    const std::string bytes = ReadAll(dir_ / "书.txt");
    EXPECT_EQ(bytes, ExpectedTxt(book));
    const Text ending = G(c.ending);
    // Must hold before the subtraction below: for a file shorter than the ending, the unsigned
    // difference would wrap and substr would throw.
    ASSERT_GE(bytes.size(), ending.size());
    EXPECT_EQ(bytes.substr(bytes.size() - ending.size()), ending);
    EXPECT_EQ(bytes.find(G("备注：")) != std::string::npos, c.withUrl);
    EXPECT_EQ(bytes.find(book.Stats), std::string::npos) << "the status is never written";
    EXPECT_TRUE(Others("书.txt").empty());
  }
}

TEST_F(BookFilesTest, VmkFileReadsBack) {
  // Chapter 7 failed: it is left out while the count still includes it.
  std::set<int> selected = Range(1, 25);
  BookRecord book = MakeBook(25, selected);
  // Index 6 is chapter 7. SelectedCount is left at 25 on purpose, so the file announces 25
  // chapters and holds 24 records.
  book.Chapters[6].Selected = 0;
  book.Chapters[6].Loaded = 0;
  book.Chapters[6].Content.clear();
  ASSERT_EQ(WriteVmkFile(PathText("书.vmk"), book), 0);
  const std::string bytes = ReadAll(dir_ / "书.vmk");
  EXPECT_TRUE(Others("书.vmk").empty());

  VmkReader r(bytes);
  // Each read moves the reader forward, so these checks must stay in the order of the layout; one
  // read of the wrong size makes the later ones fail too.
  EXPECT_EQ(r.Raw(3), "VMK");
  // The double 1.0 with its low byte first: six zero bytes, then F0 3F. The length 8 keeps the
  // leading NULs.
  EXPECT_EQ(r.Raw(8), std::string("\0\0\0\0\0\0\xF0\x3F", 8)) << "version 1.0";
  EXPECT_EQ(r.U32(), 0u) << "flags";
  EXPECT_EQ(r.Field(), book.Name);
  EXPECT_EQ(r.Field(), book.Author);
  EXPECT_EQ(r.Field(), book.Type);
  EXPECT_EQ(r.F64(), book.Time);
  EXPECT_EQ(r.Field(), book.Introduction);
  EXPECT_EQ(r.Field(), book.Cover);
  EXPECT_EQ(r.U32(), 25u) << "the count of ticked chapters";
  for (int i = 1; i <= 25; ++i) {
    if (i == 7) continue;
    SCOPED_TRACE(i);
    const ChapterRecord& c = book.Chapters[static_cast<size_t>(i - 1)];
    EXPECT_EQ(r.U32(), 1u) << "loaded";
    EXPECT_EQ(r.Field(), c.Title);
    EXPECT_EQ(r.Field(), c.Content);
  }
  // Shows that the record left out for chapter 7 has no placeholder and that nothing follows
  // chapter 25.
  EXPECT_TRUE(r.AtEnd());
}

TEST_F(BookFilesTest, VmkEmptyFieldsAndNoChapters) {
  BookRecord book = MakeBook(3, {});
  book.Name.clear();
  book.Cover.clear();
  ASSERT_EQ(WriteVmkFile(PathText("empty.vmk"), book), 0);
  const std::string bytes = ReadAll(dir_ / "empty.vmk");
  const std::string empty12("\x08\0\0\0\x0D\x0F\x3E\x03\0\0\0\0", 12);
  // The name starts at byte 15, after 3 bytes of tag, 8 of version and 4 of flags. An empty field
  // still takes 12 bytes.
  EXPECT_EQ(bytes.substr(15, 12), empty12) << "the empty name";
  VmkReader r(bytes);
  // Skips the header and the empty name in one read; the author, type, time and introduction
  // follow, which leaves the reader at the cover.
  r.Raw(15 + 12);
  r.Field();
  r.Field();
  r.F64();
  r.Field();
  EXPECT_EQ(r.Raw(12), empty12) << "no cover";
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_TRUE(r.AtEnd()) << "the file ends with the chapter count 0";

  // A field is a four-byte length, low byte first, followed by its bytes, with no terminator.
  EXPECT_EQ(LengthPrefixed("abc"), std::string("\x03\0\0\0abc", 7));
}

TEST_F(BookFilesTest, AMissingFolderGivesMinusOneAndNoFile) {
  const BookRecord book = MakeBook(2, {1, 2});
  EXPECT_EQ(WriteTxtFile(PathText("none/book.txt"), book), -1);
  EXPECT_EQ(WriteVmkFile(PathText("none/book.vmk"), book), -1);
  // The writers do not create a missing parent folder; they report the failure and leave the disk
  // as it was.
  EXPECT_FALSE(fs::exists(dir_ / "none"));
  EXPECT_TRUE(Others("").empty());
}

// A full disk, stood in for by a file-size limit: the write fails, the
// reader's earlier file is untouched and nothing else is left behind.
TEST_F(BookFilesTest, AFullDiskFailsAndKeepsTheOldFile) {
  const BookRecord book = MakeBook(25, Range(1, 25));
  const std::string old = "the reader's earlier file\r\n";
  for (const char* name : {"old.txt", "old.vmk"}) {
    SCOPED_TRACE(name);
    std::ofstream(dir_ / name, std::ios::binary) << old;
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = signal(SIGXFSZ, SIG_IGN);  // a refused write, not a killed process
    struct rlimit small = saved;
    // The x runs of the 25 chapters alone come to 37 * 325 = 12025 bytes, so either format runs
    // into the limit. Only the soft limit is lowered, which lets the process raise it again
    // afterwards.
    small.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool txt = std::string(name).ends_with(".txt");
    const int result = txt ? WriteTxtFile(PathText(name), book) : WriteVmkFile(PathText(name), book);
    // The limit and the signal handler belong to the whole process, so both are put back before
    // any check can end the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, kBookFileWriteFailed);
    EXPECT_EQ(ReadAll(dir_ / name), old);
    std::vector<std::string> others = Others(name);
    // The second round still finds old.txt from the first one, so the test's own two files are
    // taken out of the list.
    std::erase_if(others, [](const std::string& n) { return n.starts_with("old."); });
    // The message is only built when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(others.empty()) << others.front();
  }
}

TEST_F(BookFilesTest, AnExistingFileIsReplacedWhole) {
  // Far longer than the new book, so a writer that overwrote in place without truncating would
  // leave a tail of z.
  std::ofstream(dir_ / "book.txt", std::ios::binary) << std::string(100000, 'z');
  // Set explicitly so that the result does not depend on the umask: a newly created file would
  // normally get other permissions, and the final check would notice.
  fs::permissions(dir_ / "book.txt", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read);
  const BookRecord book = MakeBook(3, {1});
  ASSERT_EQ(WriteTxtFile(PathText("book.txt"), book), 0);
  EXPECT_EQ(ReadAll(dir_ / "book.txt"), ExpectedTxt(book));
  EXPECT_EQ(fs::status(dir_ / "book.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the reader's permissions stay";
}

}  // namespace

namespace {

// A long book stopped part way, between chapters or just before the rename:
// the writer ends at once, leaves no temporary file and keeps the file it
// would have replaced.
TEST_F(BookFilesTest, AStopPartWayLeavesNoFileAndTheOldOneWhole) {
  const BookRecord book = MakeBook(3200, Range(1, 3200));
  struct Case {
    const char* what;
    int stopAt;  // the chapter check that says stop; 0: the check before the rename
    bool existing;
  } cases[] = {
      {"before the first chapter, a new file", 1, false},
      {"half way, a new file", 1600, false},
      {"half way, over an earlier file", 1600, true},
      {"just before the rename, over an earlier file", 0, true},
      {"just before the rename, a new file", 0, false},
  };
  const std::string old = "the reader's earlier file\r\n";
  for (const char* name : {"book.txt", "book.vmk"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      // The cases share the two names, so what an earlier one left must go before `existing`
      // decides whether there is an old file.
      fs::remove(dir_ / name);
      if (c.existing) std::ofstream(dir_ / name, std::ios::binary) << old;
      int chapterChecks = 0, checksAfterStop = 0;
      bool stopped = false;
      // The writer passes false before each chapter and true once before the rename, which lets
      // the test count the two kinds of check apart.
      const BookFileStopCheck check = [&](bool replacing) {
        if (stopped) ++checksAfterStop;
        if (!replacing) ++chapterChecks;
        // With stopAt 1600 the 1600th chapter check answers stop. With 0 no chapter check can
        // match, since the counter is already 1 at the first, so all 3200 pass and only the check
        // before the rename stops.
        stopped = replacing ? c.stopAt == 0 : chapterChecks == c.stopAt;
        return stopped;
      };
      const bool txt = std::string(name).ends_with(".txt");
      const int result = txt ? WriteTxtFile(dir_ / name, book, check) : WriteVmkFile(dir_ / name, book, check);
      EXPECT_EQ(result, kBookFileStopped);
      EXPECT_EQ(checksAfterStop, 0) << "the writer ends at the first stop";
      EXPECT_EQ(chapterChecks, c.stopAt ? c.stopAt : 3200);
      EXPECT_EQ(fs::exists(dir_ / name), c.existing);
      if (c.existing) {
        EXPECT_EQ(ReadAll(dir_ / name), old);
      }
      EXPECT_TRUE(Others(name).empty()) << Others(name).front();
    }
  }
}

// A chosen file that is a symbolic link, also one that names no file yet:
// the link stays a link and the file it names gets the book.
TEST_F(BookFilesTest, ALinkIsWrittenThroughToItsFile) {
  const BookRecord book = MakeBook(3, {1, 2, 3});
  fs::create_directories(dir_ / "real");
  for (const char* format : {".txt", ".vmk"}) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(format) + (existing ? " over a file" : " to no file yet"));
      const fs::path link = dir_ / (std::string("link") + format);
      const fs::path target = dir_ / "real" / (std::string("book") + format);
      // Removing a link removes the link itself and not its target, so both paths are cleared
      // separately.
      fs::remove(link);
      fs::remove(target);
      if (existing) std::ofstream(target) << "old";
      // The relative target is resolved from the link's own folder, so a writer that took it from
      // the working directory would miss real/book.txt.
      fs::create_symlink(fs::path("real") / target.filename(), link);  // relative, as users make them
      const bool txt = std::string(format) == ".txt";
      ASSERT_EQ(txt ? WriteTxtFile(link, book) : WriteVmkFile(link, book), kBookFileWritten);
      EXPECT_TRUE(fs::is_symlink(link));
      const std::string bytes = ReadAll(target);
      // For VMK the tag is enough here, as the layout has its own test; what matters is that the
      // new bytes arrived in the target.
      EXPECT_EQ(txt ? bytes : bytes.substr(0, 3), txt ? ExpectedTxt(book) : "VMK");
      // Both folders are searched, because a temporary file could be left beside the link as well
      // as beside its target.
      for (const fs::path& folder : {dir_, dir_ / "real"})
        for (auto& e : fs::directory_iterator(folder))
          EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
    }
  }
}

}  // namespace
