// The bookshelf's lists and book.dat, without a window.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "books/bookshelf.h"
#include "platform/codepage.h"
#include "tests/kit/bmp_samples.h"
#include "../test_folder.h"

namespace fs = std::filesystem;

namespace {

// Gives no bytes for a file that is missing or cannot be opened, so a comparison with expected
// content fails without an exception.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates an existing file and follows a symbolic link, so a test that wants a plain file in a
// link's place has to remove the link first.
void WriteFile(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The value's four bytes as they lie in memory, used to splice counts and lengths into a book.dat.
Bytes Int32(int32_t v) { return Bytes(reinterpret_cast<const char*>(&v), 4); }

// Googletest allows one capture of standard error at a time, so `run` must not start another, nor
// call this function again.
std::string Stderr(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs `body` in a child process, as the user nobody when `asNobody`; its
// exit code and what it wrote to standard error.
struct ChildRun {
  // Stays -1 when no pipe could be made, and is -1 as well when a signal ended the child.
  int code = -1;
  std::string err;
};
// The child reports through its exit code and standard error only: checks made in it would not
// reach the parent's test result. It leaves with _exit, so the test program's exit handlers do not
// run a second time. The parent closes its own write end, or its read would never see the end, and
// it reads everything before waiting, so a child with much to say cannot block on a full pipe.
ChildRun RunInChild(bool asNobody, const std::function<int()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // The order matters: once the user is changed, the process no longer has the right to change
    // its groups. Code 98 marks a child that could not become nobody.
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(98);
    ::_exit(body());
  }
  ::close(pipeFds[1]);
  ChildRun run;
  char buffer[4096];
  // Zero is the end of the output, when the last write end is closed; a read interrupted by a
  // signal is tried again.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      run.err.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Bytes Cover(int seed) {
  std::vector<ColourRef> pixels = PatternPixels(60, 80);
  // Mixing the seed into each pixel gives every small seed a different picture of the same size,
  // so covers that were swapped between entries are noticed.
  for (ColourRef& c : pixels) c ^= seed * 0x010203;
  return MakeBmp(Plain(40, 24), 60, 80, pixels);
}

// An entry as book.dat would hold it.
ShelfEntry Stored(const std::string& name, bool favourite, int seed) {
  ShelfEntry e;
  // Favourites and history keep thumbnails of different sizes. Making them in the stored size here
  // lets a save take them over unchanged, which the byte-for-byte comparisons need.
  e.Cover = MakeCoverThumbnail(Cover(seed), favourite ? 144 : 100, favourite ? 108 : 75);
  e.Name = platform::Utf8ToGbk(name);
  e.Author = platform::Utf8ToGbk("作者" + name);
  e.ReadToChapter = platform::Utf8ToGbk("第" + std::to_string(seed) + "章");
  e.Url = "https://www.tanglebrook.example/book/" + std::to_string(1000 + seed) + "/";
  e.LastReadTime = 46000.5 + seed;
  e.ChapterIndex = seed;
  e.ScrollPosition = seed * 7;
  return e;
}

class BookshelfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("qv_shelf");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path File(const char* name = "book.dat") const { return dir_ / name; }

  // Load with the refresh stopped before its first request (no plug-in is
  // asked; the favourites keep their loading values).
  static int LoadOnly(Bookshelf& shelf, const fs::path& path) {
    // The stop is requested before Load starts, so the lists are filled from the file but the
    // refresh of the favourites has nothing left to do.
    std::stop_source stop;
    stop.request_stop();
    return shelf.Load(path, stop.get_token());
  }

  fs::path dir_;
};

TEST_F(BookshelfTest, BookDatRoundTripsByteForByte) {
  const std::vector<ShelfEntry> favs = {Stored("星河渡口", true, 1), Stored("灯下", true, 2)};
  const std::vector<ShelfEntry> hist = {Stored("归途", false, 3), Stored("晨雾", false, 4),
                                        Stored("远行", false, 5)};
  struct Case {
    const char* what;
    std::vector<ShelfEntry> favourites, history;
  } cases[] = {
      {"favourites and history", favs, hist},
      {"history, no favourites", {}, hist},
      {"favourites, no history", favs, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected bytes come from the same writer that saves the shelf, so this shows that
    // nothing is lost or altered between reading and saving, not that the layout itself is right.
    const Bytes file = WriteBookDat(c.favourites, c.history);
    WriteFile(File(), file);
    {
      Bookshelf shelf;
      // Load answers with the number of history entries, not with the total: 3 for the first case,
      // though five entries are read.
      EXPECT_EQ(LoadOnly(shelf, File()), static_cast<int>(c.history.size()));
      const auto f = shelf.Favourites();
      ASSERT_EQ(f.size(), c.favourites.size());
      for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].Name, c.favourites[i].Name);
        EXPECT_EQ(f[i].Cover, c.favourites[i].Cover);
        EXPECT_EQ(f[i].ScrollPosition, c.favourites[i].ScrollPosition);
        EXPECT_TRUE(f[i].IsFavourite);
        // Status and Update are set by Load, not taken from the file, and must not change what is
        // written back.
        EXPECT_EQ(f[i].Status, platform::Utf8ToGbk("拼命加载中.."));
        EXPECT_EQ(f[i].Update, UpdateState::Loading);
      }
      const auto h = shelf.History();
      ASSERT_EQ(h.size(), c.history.size());
      for (size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h[i].Url, c.history[i].Url);
        EXPECT_FALSE(h[i].IsFavourite);
      }
      // With the file gone, the comparison after this block can only succeed if the destructor
      // wrote it anew.
      fs::remove(File());
      // The destructor writes where Load read.
    }
    EXPECT_EQ(ReadFile(File()), file);
  }
}

TEST_F(BookshelfTest, SaveMakesThumbnailsOfTheGivenCovers) {
  {
    Bookshelf shelf;
    // No Load has run, so this folder is what tells the destructor where to write book.dat.
    shelf.SetDefaultDirectory(dir_);
    shelf.AddFavourite(Cover(1), "a", "b", "s", 46000, "l", "r", 46001, "u1", 3, 4);
    shelf.AddHistory("not a picture", "c", "d", "r", 46002, "u2", 0, 0);
  }
  Bookshelf again;
  EXPECT_EQ(LoadOnly(again, File()), 1);
  const auto f = again.Favourites();
  const auto h = again.History();
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(f[0].Cover, MakeCoverThumbnail(Cover(1), 144, 108));
  // 24-bit 144 x 108: a 54-byte header and 108 rows of 432 bytes.
  EXPECT_EQ(f[0].Cover.size(), 54u + 108u * 432u);
  // An undecodable cover is kept as a black 1 x 1 picture.
  EXPECT_EQ(h[0].Cover, MakeCoverThumbnail("", 100, 75));
  // One 24-bit pixel takes 3 bytes and a BMP row is padded to a multiple of 4, so the file has 54
  // + 4 bytes.
  EXPECT_EQ(h[0].Cover.size(), 58u);
  EXPECT_EQ(h[0].Cover.substr(54), Bytes(4, '\0'));
  EXPECT_EQ(f[0].ChapterIndex, 3);
  EXPECT_EQ(f[0].ScrollPosition, 4);
}

TEST_F(BookshelfTest, DamagedFilesKeepWhatWasReadBeforeTheDamageAndAreKeptAside) {
  const std::vector<ShelfEntry> favs = {Stored("一", true, 1), Stored("二", true, 2)};
  const std::vector<ShelfEntry> hist = {Stored("三", false, 3)};
  const Bytes whole = WriteBookDat(favs, hist);
  const Bytes favouritesOnly = WriteBookDat(favs, {});
  // With no history, the last four bytes are the history count. Without them the file ends right
  // after the favourites, which still counts as whole.
  const Bytes cutAfterFavourites = favouritesOnly.substr(0, favouritesOnly.size() - 4);
  const Bytes historyOnly = WriteBookDat({}, hist);
  // 100 favourites with small covers, the file cut inside the 19th: far
  // less than 100 x 36 bytes are left after the count, yet 18 are whole.
  std::vector<ShelfEntry> hundred;
  for (int i = 0; i < 100; ++i) {
    ShelfEntry e;
    // An empty cover gives the 58-byte picture, which keeps these entries small.
    e.Cover = MakeCoverThumbnail("", 144, 108);
    e.Name = "f" + std::to_string(i);
    // The two addresses alternate so that the loop below can check entry i against favs[i % 2] in
    // every case, this one included.
    e.Url = favs[i % 2].Url;
    hundred.push_back(e);
  }
  // A file of 18 favourites less its history count ends where favourite 19 would begin. The 30
  // bytes added next hold that entry's cover length and part of its 58-byte cover.
  const size_t eighteen = WriteBookDat({hundred.begin(), hundred.begin() + 18}, {}).size() - 4;
  const Bytes cutAfter18 = WriteBookDat(hundred, {}).substr(0, eighteen + 30);
  // The second favourite's cover claims more bytes than the file has left.
  Bytes lengthPastEnd = WriteBookDat({favs[0]}, {});
  // Takes off the history count and raises the favourites count from 1 to 2, so the reader goes on
  // to a second entry whose cover length is 2^30 with five bytes behind it.
  lengthPastEnd.resize(lengthPastEnd.size() - 4);
  lengthPastEnd.replace(0, 4, Int32(2));
  lengthPastEnd += Int32(1 << 30) + "short";
  // Counts that announce fewer entries than the file holds.
  const Bytes zeroedCounts = Bytes(8, '\0') + whole.substr(8);
  // The first eight bytes are the favourites count and the length of the first cover. Overwritten,
  // they read as the two counts, so neither list has entries and the rest of the file is left
  // over, which marks the damage.
  const Bytes minusOneCounts = Bytes(8, '\xff') + whole.substr(8);
  // Cutting eight bytes removes both counts of the second file and leaves its two entries bare,
  // here placed behind a history count of 1.
  const Bytes historyCountTooLow = cutAfterFavourites + Int32(1) + WriteBookDat({}, {hist[0], hist[0]}).substr(8);
  struct Case {
    const char* what;
    Bytes file;
    size_t favourites, history;
    bool damaged;
  } cases[] = {
      {"whole", whole, 2, 1, false},
      {"cut after the favourites", cutAfterFavourites, 2, 0, false},
      {"no favourites, a history", historyOnly, 0, 1, false},
      {"two counts of 0", Int32(0) + Int32(0), 0, 0, false},
      {"a negative favourites count and nothing else", Int32(-1), 0, 0, false},
      {"a negative history count at the end", cutAfterFavourites + Int32(-1), 2, 0, false},
      {"empty", "", 0, 0, false},
      {"the first eight bytes zeroed", zeroedCounts, 0, 0, true},
      {"counts of -1", minusOneCounts, 0, 0, true},
      {"a history count lower than the entries", historyCountTooLow, 2, 1, true},
      {"bytes after the last entry", whole + "x", 2, 1, true},
      {"bytes after a count of 0 history entries", favouritesOnly + Int32(0), 2, 0, true},
      {"a negative favourites count before a history", Int32(-1) + historyOnly.substr(4), 0, 1, true},
      {"cut inside the favourites count", Int32(2).substr(0, 3), 0, 0, true},
      {"cut inside the history count", whole.substr(0, cutAfterFavourites.size() + 2), 2, 0, true},
      {"a count of 2^31 - 1", Int32(std::numeric_limits<int32_t>::max()) + Bytes(100, 'x'), 0, 0, true},
      {"a history count of 2^31 - 1", cutAfterFavourites + Int32(std::numeric_limits<int32_t>::max()), 2, 0,
       true},
      {"a length past the end", lengthPastEnd, 1, 0, true},
      {"cut inside favourite 19 of 100", cutAfter18, 18, 0, true},
      {"a negative length", Int32(1) + Int32(-5) + Bytes(64, '\0'), 0, 0, true},
      {"cut inside the last entry", whole.substr(0, whole.size() - 3), 2, 0, true},
  };
  const fs::path kept = File("book.dat.damaged");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The parser is checked first by itself, then through a shelf, so a failure shows whether the
    // reading or the saving is at fault.
    const BookDatContents read = ReadBookDat(c.file);
    EXPECT_EQ(read.Favourites.size(), c.favourites);
    EXPECT_EQ(read.History.size(), c.history);
    EXPECT_EQ(read.Damaged, c.damaged);
    for (size_t i = 0; i < read.Favourites.size(); ++i) EXPECT_EQ(read.Favourites[i].Url, favs[i % 2].Url);
    for (const ShelfEntry& e : read.History) EXPECT_EQ(e.Url, hist[0].Url);

    // Loaded and saved: the file is kept aside, with a word, exactly when
    // it was damaged; a whole one is written over in silence.
    fs::remove(kept);
    WriteFile(File(), c.file);
    // The capture also covers the destructor at the end of the block, so a whole file has to stay
    // silent there too.
    const std::string err = Stderr([&] {
      Bookshelf shelf;
      // The history count of a whole file, the entries read of a damaged one.
      EXPECT_EQ(LoadOnly(shelf, File()), c.damaged ? static_cast<int>(c.history) : read.HistoryCount);
      EXPECT_EQ(shelf.Favourites().size(), c.favourites);
      EXPECT_EQ(shelf.History().size(), c.history);
      EXPECT_TRUE(shelf.Save());
    });
    EXPECT_EQ(fs::exists(kept), c.damaged);
    if (c.damaged) {
      EXPECT_TRUE(ReadFile(kept) == c.file) << "the copy is the file as it was";
      EXPECT_TRUE(Contains(err, "is damaged")) << err;
      EXPECT_TRUE(Contains(err, "the old file is kept as " + kept.string())) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    // The saved file holds just what could be read; the entries behind the damage survive only in
    // the copy kept aside.
    EXPECT_EQ(ReadBookDat(ReadFile(File())).Favourites.size(), c.favourites);
  }
}

TEST_F(BookshelfTest, LoadKeepsAListWhoseCountIsZeroAndFailsOnAMissingFile) {
  Bookshelf shelf;
  shelf.AddFavourite("", "kept", "", "", 0, "", "", 0, "k", 0, 0);
  // A failed load neither empties the lists nor remembers the path, as the next check shows.
  EXPECT_EQ(LoadOnly(shelf, File("missing.dat")), -1);
  EXPECT_EQ(shelf.FilePath(), fs::path());
  WriteFile(File(), WriteBookDat({}, {Stored("h", false, 1)}));
  EXPECT_EQ(LoadOnly(shelf, File()), 1);
  // The file announces 0 favourites, and the one added before the load stays: a count of zero does
  // not clear a list, while the history is filled from the file.
  ASSERT_EQ(shelf.Favourites().size(), 1u);
  EXPECT_EQ(shelf.Favourites()[0].Name, "kept");
  EXPECT_EQ(shelf.History().size(), 1u);
  EXPECT_EQ(shelf.FilePath(), File());
}

// Three favourites and two history entries; the name length of favourite 2
// is broken, so only favourite 1 can be read. `seed` tells the files apart.
Bytes DamagedFile(int seed) {
  // Consecutive seeds keep the entries of one file apart; callers that need unrelated files leave
  // a gap between their seeds.
  const std::vector<ShelfEntry> favs = {Stored("一", true, seed), Stored("二", true, seed + 1),
                                        Stored("三", true, seed + 2)};
  Bytes damaged = WriteBookDat(favs, {Stored("四", false, seed + 3), Stored("五", false, seed + 4)});
  // Finds the second entry by measuring: a file with the first favourite alone, less its four-byte
  // history count, ends where the second one starts. From there the name's length lies behind the
  // cover's length field and the cover's bytes.
  const size_t second = WriteBookDat({favs[0]}, {}).size() - 4;
  damaged.replace(second + 4 + favs[1].Cover.size(), 4, Int32(1 << 30));
  return damaged;
}

TEST_F(BookshelfTest, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
  fs::create_directories(dir_ / "data");
  // The link placed in the third run leads here, so a copy written through that link would
  // overwrite these bytes.
  WriteFile(dir_ / "data" / "victim", "mine");
  struct Run {
    const char* what;
    std::function<void(const Bytes&)> arrange;  // puts the damaged file in place
    const char* keptAs;
  } runs[] = {
      {"the first damaged file", [&](const Bytes& d) { WriteFile(File(), d); }, "book.dat.damaged"},
      {"a second one", [&](const Bytes& d) { WriteFile(File(), d); }, "book.dat.damaged.1"},
      // A link in the way is a name taken, not a way to another file; and
      // the copy of a linked book.dat goes beside the link.
      {"a third, through a link, past a link",
       [&](const Bytes& d) {
         // WriteFile follows links and create_symlink fails on a taken name, so the book.dat of
         // the second run has to go first.
         fs::remove(File());
         WriteFile(dir_ / "data" / "real.dat", d);
         fs::create_symlink(fs::path("data") / "real.dat", File());
         fs::create_symlink(fs::path("data") / "victim", File("book.dat.damaged.2"));
       },
       "book.dat.damaged.3"},
  };
  std::vector<std::pair<fs::path, Bytes>> keptSoFar;
  int seed = 1;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    // The seeds 1, 11 and 21 give three files with different bytes, so a copy stored under the
    // wrong name cannot pass for the right one.
    const Bytes damaged = DamagedFile(seed);
    seed += 10;
    r.arrange(damaged);
    Bookshelf shelf;
    // The damage comes before the history, so no history entry is read and Load answers 0, not the
    // -1 of a file that cannot be opened.
    EXPECT_EQ(LoadOnly(shelf, File()), 0);
    ASSERT_EQ(shelf.Favourites().size(), 1u);
    bool saved = false;
    const std::string err = Stderr([&] { saved = shelf.Save(); });
    EXPECT_TRUE(saved) << err;
    const fs::path kept = File(r.keptAs);
    EXPECT_TRUE(Contains(err, "the old file is kept as " + kept.string())) << err;
    keptSoFar.emplace_back(kept, damaged);
    // Earlier copies are compared again in each run, which would show a later save writing over
    // one of them.
    for (const auto& [path, bytes] : keptSoFar) EXPECT_TRUE(ReadFile(path) == bytes) << path;
    const BookDatContents now = ReadBookDat(ReadFile(File()));
    EXPECT_FALSE(now.Damaged);
    EXPECT_EQ(now.Favourites.size(), 1u);
    // The file is whole now: a later save keeps nothing more.
    shelf.AddHistory("", "n", "a", "", 1, "u", 0, 0);
    EXPECT_FALSE(Contains(Stderr([&] { EXPECT_TRUE(shelf.Save()); }), "kept")) << r.what;
  }
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(fs::read_symlink(File("book.dat.damaged.2")), fs::path("data") / "victim");
  EXPECT_EQ(ReadFile(dir_ / "data" / "victim"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 6)
      << "book.dat, four kept names, data: no temporary file is left";
}

TEST_F(BookshelfTest, ADamagedFileThatCannotBeKeptIsNotSavedOver) {
  const Bytes damaged = DamagedFile(1);
  WriteFile(File(), damaged);
  Bookshelf shelf;
  EXPECT_EQ(LoadOnly(shelf, File()), 0);
  // Room for the new shelf of one favourite, not for a copy of the old one.
  ASSERT_LT(WriteBookDat(shelf.Favourites(), {}).size(), 64u << 10);
  // One favourite's cover takes 54 + 108 * 432 = 46710 bytes, under the 65536 allowed, and the
  // damaged file holds three such covers. So writing the shelf would succeed and only the copy can
  // fail, which is the case wanted here.
  ASSERT_GT(damaged.size(), 64u << 10);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = signal(SIGXFSZ, SIG_IGN);  // a refused write, not a killed process
  rlimit small = saved;
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Starts as true so that the check below fails if Save never gave an answer.
  bool ok = true;
  const std::string err = Stderr([&] { ok = shelf.Save(); });
  // Put back before the checks: the limit applies to every file this process writes, and a failed
  // check must not leave it lowered for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Contains(err, "the shelf is not saved")) << err;
  EXPECT_TRUE(ReadFile(File()) == damaged) << "the damaged file stays until it can be kept";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "no copy, whole or in part, is left";
}

TEST_F(BookshelfTest, ADamagedFileThatCannotBeReplacedIsKeptOnceOverManyRuns) {
  // A read-only book.dat is never replaced (not even by root), so it loads
  // damaged at every start. Two damages of the same size: only their bytes
  // tell them apart.
  const Bytes first = DamagedFile(1), second = DamagedFile(2);
  // If the sizes differed, comparing sizes would be enough to tell the copies apart, and the runs
  // with the second damage would prove less.
  ASSERT_EQ(first.size(), second.size());
  ASSERT_NE(first, second);
  struct Run {
    const char* what;
    const Bytes& file;
    const char* keptAs;
    bool copied;  // a new copy is made in this run
    int copies;   // the copies kept after it
  } runs[] = {
      {"the first run", first, "book.dat.damaged", true, 1},
      {"the second run", first, "book.dat.damaged", false, 1},
      {"the third run", first, "book.dat.damaged", false, 1},
      {"another damage", second, "book.dat.damaged.1", true, 2},
      {"the other damage again", second, "book.dat.damaged.1", false, 2},
      {"the first damage back", first, "book.dat.damaged", false, 2},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    // The file is rewritten only when the run wants other bytes. In a repeated run it has to be
    // the very file the last one failed to replace. At the first run there is no file, so ReadFile
    // gives nothing and the file is made.
    if (ReadFile(File()) != r.file) {
      // A read-only file could not be opened for writing by an ordinary user, and changing the
      // permissions of a missing file would throw.
      if (fs::exists(File())) fs::permissions(File(), fs::perms::owner_all);
      WriteFile(File(), r.file);
      fs::permissions(File(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    Bookshelf shelf;
    EXPECT_EQ(LoadOnly(shelf, File()), 0);
    bool saved = true;
    const std::string err = Stderr([&] { saved = shelf.Save(); });
    // The save fails at replacing the file, yet the copy is expected: it is made before the
    // replacement is tried.
    EXPECT_FALSE(saved);
    EXPECT_TRUE(Contains(err, "cannot save")) << err;
    const std::string kept = File(r.keptAs).string();
    EXPECT_TRUE(Contains(err, (r.copied ? "the old file is kept as " : "the old file is already kept as ") + kept))
        << err;
    EXPECT_TRUE(ReadFile(kept) == r.file);
    // One for book.dat itself. A repeated run that made another copy, or left a temporary file,
    // would raise the number.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1 + r.copies);
  }
  EXPECT_TRUE(ReadFile(File("book.dat.damaged")) == first);

  // A link in a kept copy's place that leads to the damaged file itself
  // holds nothing once the file is replaced: it is no copy.
  for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
    fs::permissions(e.path(), fs::perms::owner_all);
    fs::remove(e.path());
  }
  WriteFile(File(), first);
  // Read through the link, the name gives the same bytes as the damaged file, so a search that
  // compares only content would take it for a finished copy. The expected name ends in .1, so the
  // link must be passed over.
  fs::create_symlink("book.dat", File("book.dat.damaged"));
  Bookshelf shelf;
  EXPECT_EQ(LoadOnly(shelf, File()), 0);
  const std::string err = Stderr([&] { EXPECT_TRUE(shelf.Save()); });
  EXPECT_TRUE(Contains(err, "the old file is kept as " + File("book.dat.damaged.1").string())) << err;
  EXPECT_TRUE(ReadFile(File("book.dat.damaged.1")) == first);
}

TEST_F(BookshelfTest, AFileThatCannotBeReadIsNeverSavedOver) {
  const Bytes file = WriteBookDat({Stored("一", true, 1), Stored("二", true, 2)}, {Stored("三", false, 3)});
  // Permissions do not stop root, so the first case runs as nobody when the tests run as root, and
  // the last one is left out.
  const bool root = ::geteuid() == 0;
  // Root reads every file: a file no one may read is tried as nobody.
  fs::permissions(dir_, fs::perms::all);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool asNobody;
    bool rootReadsIt;  // the case means nothing for root
  } cases[] = {
      {"readable by no one, writable by all",
       [&] {
         fs::permissions(File(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
       },
       root, false},
      {"a loop of symbolic links",
       [&] {
         fs::remove(File());
         // book.dat and loop.dat lead to each other, so opening either fails for every user, root
         // included.
         fs::create_symlink("loop.dat", File());
         fs::create_symlink("book.dat", File("loop.dat"));
       },
       false, false},
      {"no permission at all", [&] { fs::permissions(File(), fs::perms::none); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (root && c.rootReadsIt) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    WriteFile(File(), file);
    c.arrange();
    const fs::path dir = dir_;
    const ChildRun run = RunInChild(c.asNobody, [dir] {
      // Separates a folder that nobody cannot reach from a failed load: without this check both
      // would look like -1 from Load. Code 99 lets the parent skip the case.
      if (::access(dir.c_str(), W_OK | X_OK) != 0) return 99;
      Bookshelf shelf;
      shelf.SetDefaultDirectory(dir);
      std::stop_source stop;
      stop.request_stop();
      const int loaded = shelf.Load(dir / "book.dat", stop.get_token());
      // The run's one new entry.
      shelf.AddHistory("", "n", "a", "", 1, "u", 0, 0);
      // Bit 1 says that the load failed and bit 2 that the save succeeded. The parent wants
      // exactly 1: 0 would mean the file was read after all, and 3 that it was saved over.
      return (loaded == -1 ? 1 : 0) | (shelf.Save() ? 2 : 0);
    });
    if (run.code == 99) {
      // Only this case needs nobody; the others still run.
      std::printf("skipped: the test folder is out of reach of nobody\n");
      continue;
    }
    // The shelf is destroyed when the child's body returns, before _exit, so the file checks below
    // also cover whatever its destructor does.
    EXPECT_EQ(run.code, 1) << "loaded, not saved";
    EXPECT_TRUE(Contains(run.err, "the shelf will not be saved")) << run.err;
    EXPECT_TRUE(Contains(run.err, "the shelf is not saved")) << run.err;
    if (fs::is_symlink(File())) {
      EXPECT_EQ(fs::read_symlink(File()), "loop.dat");
      EXPECT_EQ(fs::read_symlink(File("loop.dat")), "book.dat");
      // Just the two links: no copy and no temporary file was added while the save was refused.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    } else {
      // The case took the read permission away, and the comparison needs it back.
      fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(ReadFile(File()), file);
    }
  }
}

TEST_F(BookshelfTest, SaveWritesThroughALinkAndNeverOverAReadOnlyFile) {
  const Bytes file = WriteBookDat({Stored("一", true, 1)}, {});
  fs::create_directories(dir_ / "data");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    fs::path written;  // the file that holds the shelf afterwards
    bool saved;
  } cases[] = {
      {"a link to a file in another folder",
       [&] {
         WriteFile(dir_ / "data" / "real.dat", file);
         fs::create_symlink(fs::path("data") / "real.dat", File());
       },
       dir_ / "data" / "real.dat", true},
      {"a read-only file",
       [&] {
         WriteFile(File(), file);
         fs::permissions(File(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       File(), false},
      {"a link to a read-only file",
       [&] {
         WriteFile(dir_ / "data" / "real.dat", file);
         fs::permissions(dir_ / "data" / "real.dat", fs::perms::owner_read);
         fs::create_symlink(fs::path("data") / "real.dat", File());
       },
       dir_ / "data" / "real.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(File());
    fs::remove(dir_ / "data" / "real.dat");
    c.arrange();
    // Taken after the case is arranged and before the save: a save that replaces the file must
    // carry its permissions over, and a refused one must leave them.
    const fs::perms perms = fs::status(c.written).permissions();
    const bool link = fs::is_symlink(File());
    Bookshelf shelf;
    LoadOnly(shelf, File());
    // A change made in memory after loading. The file starts with no history, so one entry
    // afterwards proves that it was written, and none that it was left alone.
    shelf.AddHistory("", "n", "a", "", 1, "u", 0, 0);
    // Starts as the opposite of the expected answer, so the check cannot pass unless Save was
    // really called.
    bool saved = !c.saved;
    const std::string err = Stderr([&] { saved = shelf.Save(); });
    EXPECT_EQ(saved, c.saved) << err;
    EXPECT_EQ(fs::is_symlink(File()), link);
    EXPECT_EQ(fs::status(c.written).permissions(), perms);
    EXPECT_EQ(ReadBookDat(ReadFile(c.written)).History.size(), c.saved ? 1u : 0u);
    EXPECT_EQ(Contains(err, "cannot save"), !c.saved) << err;
    fs::permissions(c.written, fs::perms::owner_all);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()), 1)
      << "no temporary file is left";
}

TEST_F(BookshelfTest, SaveWritesWhatWasLoadedOrChangedAndNothingElse) {
  const Bytes file = WriteBookDat({Stored("一", true, 1)}, {Stored("二", false, 2)});
  // A run that never loaded (no plug-in, the loader stopped) leaves the
  // file as it was.
  WriteFile(File(), file);
  { Bookshelf untouched; untouched.SetDefaultDirectory(dir_); }
  EXPECT_EQ(ReadFile(File()), file);
  // Both lists emptied in a run: the file says so.
  {
    Bookshelf shelf;
    LoadOnly(shelf, File());
    // The favourite is removed by its row, counted from 1, and the history entry by its address,
    // for which the row is ignored.
    shelf.RemoveFavourite(1, true, "");
    shelf.RemoveHistory(0, false, Stored("二", false, 2).Url);
    EXPECT_TRUE(shelf.Favourites().empty());
    EXPECT_TRUE(shelf.History().empty());
  }
  // Two counts of 0 and nothing more: a loaded shelf that was emptied is written, unlike one that
  // never held anything.
  EXPECT_EQ(ReadFile(File()), Int32(0) + Int32(0));
  // Nothing loaded, one book read: the file is created.
  fs::remove(File());
  {
    Bookshelf shelf;
    shelf.SetDefaultDirectory(dir_);
    shelf.AddHistory("", "n", "a", "", 1, "u", 0, 0);
  }
  EXPECT_EQ(ReadBookDat(ReadFile(File())).History.size(), 1u);
}

TEST_F(BookshelfTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
  Bookshelf shelf;
  shelf.AddHistory("", "n", "a", "", 1, "u", 0, 0);
  testing::internal::CaptureStderr();
  // The parent folder is missing, so there is no place for the new file; Save must answer false
  // and say so.
  EXPECT_FALSE(shelf.Save(dir_ / "no such folder" / "book.dat", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot save"), std::string::npos);
  // A directory in the way of the rename: the temporary file goes away.
  fs::create_directories(File("taken"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(shelf.Save(File("taken"), true));
  testing::internal::GetCapturedStderr();
  // Only the directory `taken` may be left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // The failed saves must not use up the entry or the wish to save: the same shelf still writes it
  // to a good path.
  EXPECT_TRUE(shelf.Save(File(), true));
  EXPECT_EQ(ReadBookDat(ReadFile(File())).History.size(), 1u);
}

TEST_F(BookshelfTest, ListOperationsByRowAndByAddress) {
  Bookshelf shelf;
  for (const char* u : {"a", "b", "a", "c"}) shelf.AddFavourite("", u, "", "", 0, "", "", 0, u, 0, 0);
  // From a, b, a, c the first call leaves b, a, c. Row 9 does not exist, and neither does row 0,
  // since rows count from 1, so those calls change nothing.
  shelf.RemoveFavourite(0, false, "a");  // the first "a" only
  shelf.RemoveFavourite(9, true, "");    // no such row
  shelf.RemoveFavourite(0, true, "");
  auto names = [&] {
    std::string s;
    for (const ShelfEntry& e : shelf.Favourites()) s += e.Name;
    return s;
  };
  EXPECT_EQ(names(), "bac");
  // Row 2 of b, a, c is the second "a", which leaves b, c and no entry with that address.
  shelf.RemoveFavourite(2, true, "");
  EXPECT_EQ(names(), "bc");
  EXPECT_TRUE(shelf.FavouritesContain("c"));
  EXPECT_FALSE(shelf.FavouritesContain("a"));

  EXPECT_FALSE(shelf.IsValidRow(1)) << "mode 0: no row is valid";
  shelf.SetMode(1);
  EXPECT_TRUE(shelf.IsValidRow(2));
  EXPECT_FALSE(shelf.IsValidRow(3));
  // Mode 1 looks at the two favourites, mode 2 at the history, which is empty here, so not even
  // row 1 is valid.
  shelf.SetMode(2);
  EXPECT_FALSE(shelf.IsValidRow(1));

  // The second argument picks the list as the mode does, 1 for the favourites. The entry is a
  // copy, so changing it must not reach the shelf.
  ShelfEntry copy = shelf.GetEntry(1, 1);
  EXPECT_EQ(copy.Url, "b");
  EXPECT_TRUE(copy.IsFavourite);
  copy.Name = "changed";
  EXPECT_EQ(shelf.GetEntry(1, 1).Name, "b");
  // A row past the end, a list that does not exist and row 0 each give a blank entry instead of an
  // error, so callers tell a miss by the empty address.
  EXPECT_EQ(shelf.GetEntry(3, 1).Url, "");
  EXPECT_EQ(shelf.GetEntry(1, 3).Url, "");
  EXPECT_EQ(shelf.GetEntry(0, 2).Url, "");
}

TEST_F(BookshelfTest, UpdateProgressMovesHistoryToTheTopAndUpdatesEveryFavourite) {
  Bookshelf shelf;
  shelf.AddFavourite("", "f1", "", "", 0, "", "old", 1, "same", 1, 1);
  shelf.AddFavourite("", "f2", "", "", 0, "", "old", 1, "other", 1, 1);
  // Shares its address with f1, so one update has to reach both; stopping at the first match would
  // leave this one behind.
  shelf.AddFavourite("", "f3", "", "", 0, "", "old", 1, "same", 2, 2);
  for (const char* u : {"h1", "h2", "same", "h4"}) shelf.AddHistory("", u, "", "", 1, u, 0, 0);

  // The chapter index and title are given and the scroll position is left out as nullopt.
  shelf.UpdateProgress("same", 12, std::nullopt, std::string("ch12"));
  const auto f = shelf.Favourites();
  for (int i : {0, 2}) {
    EXPECT_EQ(f[i].ChapterIndex, 12);
    EXPECT_EQ(f[i].ReadToChapter, "ch12");
    // The entries start with a time of 1, so a value above 40000 means that the present time was
    // put in.
    EXPECT_GT(f[i].LastReadTime, 40000);
  }
  EXPECT_EQ(f[0].ScrollPosition, 1) << "a value not given stays";
  EXPECT_EQ(f[1].ChapterIndex, 1);
  EXPECT_EQ(f[1].LastReadTime, 1);
  std::string order;
  for (const ShelfEntry& e : shelf.History()) order += e.Name + " ";
  // The updated entry moves to the front, and the others keep their order among themselves.
  EXPECT_EQ(order, "same h1 h2 h4 ");
  EXPECT_EQ(shelf.History()[0].ChapterIndex, 12);

  // No value given: the book still moves up and its time changes.
  shelf.UpdateProgress("h4");
  EXPECT_EQ(shelf.History()[0].Name, "h4");
  EXPECT_GT(shelf.History()[0].LastReadTime, 40000);
  EXPECT_EQ(shelf.History()[0].ChapterIndex, 0);
}

TEST_F(BookshelfTest, HighlightingMarksOnlyTheRowsThatChange) {
  Bookshelf shelf;
  // Gives the plain colour the rows start with and the highlight colour; the calls below pass the
  // same two, so rows that already have the plain colour need no repaint.
  shelf.SetColourSource([] { return ShelfColours{0x111111, 0x222222}; });
  for (int i = 0; i < 4; ++i) shelf.AddFavourite("", "", "", "", 0, "", "", 0, std::to_string(i), 0, 0);
  shelf.SetMode(1);
  // No row pressed yet: a re-highlight changes nothing.
  shelf.HighlightFavourite(std::nullopt, 0x333333, 0x444444, true);
  EXPECT_TRUE(shelf.TakeDirtyRows().empty());
  shelf.HighlightFavourite(2, 0x222222, 0x111111, true);
  // The row passed in counts from 1 and the dirty rows from 0, so pressing row 2 marks index 1.
  // Taking the list also empties it, so each check sees only the latest call.
  EXPECT_EQ(shelf.TakeDirtyRows(), (std::vector<int>{1}));
  shelf.HighlightFavourite(4, 0x222222, 0x111111, true);
  // The highlight moves from row 2 to row 4: index 1 goes back to the plain colour and index 3
  // gets the highlight.
  EXPECT_EQ(shelf.TakeDirtyRows(), (std::vector<int>{1, 3}));
  // A theme change: the last row is coloured again, the others reset.
  shelf.HighlightFavourite(std::nullopt, 0x555555, 0x666666, true);
  EXPECT_EQ(shelf.TakeDirtyRows(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(shelf.Favourites()[3].RowColour, 0x555555);
  EXPECT_EQ(shelf.Favourites()[0].RowColour, 0x666666);
  shelf.RemoveFavourite(4, true, "");
  // The other rows already have 0x666666, so a mark could only come from colouring some row in
  // place of the removed one.
  shelf.HighlightFavourite(std::nullopt, 0x777777, 0x666666, true);
  EXPECT_TRUE(shelf.TakeDirtyRows().empty()) << "the row highlighted last is gone";
}

TEST_F(BookshelfTest, HitTestsAtTheRowAndCornerBoundaries) {
  Bookshelf shelf;
  for (int i = 0; i < 3; ++i) shelf.AddHistory("", "", "", "", 0, std::to_string(i), 0, 0);
  std::vector<std::pair<int, int>> deletes, opens;
  shelf.SetDeleteCallback([&](int row, int mode) { deletes.emplace_back(row, mode); });
  shelf.SetOpenCallback([&](int row, int mode) { opens.emplace_back(row, mode); });
  // This point lies on the delete icon of row 1 and the next one on that row's body, so only mode
  // 0 keeps them from being answered.
  shelf.OnLeftPress(600, 10);
  shelf.OnDoubleClick(10, 10);
  EXPECT_TRUE(deletes.empty() && opens.empty()) << "mode 0: nothing answers";
  shelf.SetMode(2);
  struct Case {
    int x, y;
    int deleteRow;  // 0: a highlight instead
  } cases[] = {
      {589, 0, 1},   {589, 24, 1},  {588, 24, 0}, {589, 25, 0}, {612, 124, 2},
      {612, 125, 0}, {589, 200, 3}, {0, 99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    deletes.clear();
    shelf.OnLeftPress(c.x, c.y);
    if (c.deleteRow) {
      EXPECT_EQ(deletes, (std::vector<std::pair<int, int>>{{c.deleteRow, 2}}));
      // A press on the icon only calls back and must not highlight the row. The list is empty
      // beforehand because each highlight case takes its marks.
      EXPECT_TRUE(shelf.TakeDirtyRows().empty());
    } else {
      EXPECT_TRUE(deletes.empty());
      EXPECT_FALSE(shelf.TakeDirtyRows().empty());
    }
  }
  deletes.clear();
  shelf.OnLeftPress(600, 300);  // below the last row
  shelf.OnLeftPress(600, -1);
  EXPECT_TRUE(deletes.empty());
  shelf.OnDoubleClick(5, 299);
  // Three rows of 100 end at y 299, so 300 is the first point below them and only the first double
  // click opens a row.
  shelf.OnDoubleClick(5, 300);
  EXPECT_EQ(opens, (std::vector<std::pair<int, int>>{{3, 2}}));

  // Lighting: exactly the icon under the pointer; another row's body puts
  // it out; outside every row a lit icon stays lit.
  EXPECT_EQ(shelf.OnMouseMove(600, 110), (std::vector<int>{1}));
  // Row indices count from 0 here. The pointer moves from the icon of index 1 to that of index 0,
  // so both need a repaint: one goes out and the other lights up.
  EXPECT_EQ(shelf.OnMouseMove(600, 5), (std::vector<int>{0, 1}));
  EXPECT_TRUE(shelf.OnMouseMove(600, 400).empty());
  EXPECT_TRUE(shelf.History()[0].DeleteIconHot);
  // The pointer is on the body of index 2, but only index 0 is reported, as its icon is the one
  // that goes out.
  EXPECT_EQ(shelf.OnMouseMove(100, 250), (std::vector<int>{0}));
  for (const ShelfEntry& e : shelf.History()) EXPECT_FALSE(e.DeleteIconHot);
}

TEST_F(BookshelfTest, ACallbackMayCallBackIntoTheShelf) {
  Bookshelf shelf;
  shelf.SetMode(1);
  shelf.AddFavourite("", "", "", "", 0, "", "", 0, "x", 0, 0);
  bool lockFree = false;
  // The shelf must have released its lock by the time it calls back. The probe gives the lock back
  // before RemoveFavourite is called, which then changes the list from inside the callback.
  shelf.SetDeleteCallback([&](int row, int) {
    lockFree = shelf.Lock().try_lock();
    if (lockFree) shelf.Lock().unlock();
    shelf.RemoveFavourite(row, true, "");
  });
  shelf.OnLeftPress(600, 3);
  EXPECT_TRUE(lockFree);
  EXPECT_TRUE(shelf.Favourites().empty());
}

TEST(MakeCoverThumbnail, GivesA24BitBmpOfTheAskedSize) {
  const Bytes bmp = MakeCoverThumbnail(Cover(3), 100, 75);
  // Must stop the test when it fails, because the reads below reach into the 54-byte header
  // without a check of their own.
  ASSERT_GE(bmp.size(), 54u);
  int32_t w = 0, h = 0;
  uint16_t bits = 0;
  // In a BMP the width is at byte 18, the height at 22 and the bits per pixel at 28. They are
  // copied out because these offsets are not aligned for an int32_t.
  std::memcpy(&w, bmp.data() + 18, 4);
  std::memcpy(&h, bmp.data() + 22, 4);
  std::memcpy(&bits, bmp.data() + 28, 2);
  EXPECT_EQ(w, 100);
  // The sign matters too: a negative height would mean rows stored from the top down.
  EXPECT_EQ(h, 75);
  EXPECT_EQ(bits, 24);
  // The same size again changes nothing: a stored thumbnail survives saves.
  EXPECT_EQ(MakeCoverThumbnail(bmp, 100, 75), bmp);
  // The fourth argument switches on another way of making the picture; only that it gives some
  // bytes is checked here.
  EXPECT_NE(MakeCoverThumbnail(Cover(3), 100, 75, true), Bytes());
}

}  // namespace
