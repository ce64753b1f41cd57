// book.dat through a save that is cut short: a child process saving a large
// shelf is killed at random moments; each time the file must read as the
// old shelf or the new one, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "books/bookshelf.h"
#include "platform/replacing_file.h"
#include "tests/kit/bmp_samples.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// In one read: the file is large and read after every kill.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::vector<ShelfEntry> Entries(int count, bool favourite, int seed) {
  std::vector<ShelfEntry> list;
  const Bytes cover =
      MakeCoverThumbnail(MakeBmp(Plain(40, 24), 90, 120, PatternPixels(90, 120)), favourite ? 144 : 100,
                         favourite ? 108 : 75);
  for (int i = 0; i < count; ++i) {
    ShelfEntry e;
    e.Cover = cover;
    e.Name = "book " + std::to_string(seed) + "/" + std::to_string(i);
    e.Url = "https://www.tanglebrook.example/book/" + std::to_string(seed * 10000 + i) + "/";
    e.ChapterIndex = i;
    list.push_back(e);
  }
  return list;
}

class ShelfCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_crash_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A child that saves the shelf loaded here as book.dat (the whole save:
  // thumbnails, the file, the rename). The shelf is loaded once, before the
  // children are forked, so each child's time is the save alone and the
  // kills spread over it rather than over reading the file. Returns its pid.
  pid_t StartSaver(Bookshelf& shelf) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const bool ok = shelf.Save(dir_ / "book.dat", true);
      ::_exit(ok ? 0 : 1);
    }
    return pid;
  }

  fs::path dir_;
};

TEST_F(ShelfCrash, AKilledSaveLeavesTheOldShelfOrTheNewOne) {
  const Bytes oldShelf = WriteBookDat(Entries(150, true, 1), Entries(150, false, 1));
  const Bytes newShelf = WriteBookDat(Entries(160, true, 2), Entries(140, false, 2));
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir_ / "new.dat", newShelf));
  Bookshelf shelf;
  {
    std::stop_source stop;
    stop.request_stop();
    ASSERT_EQ(shelf.Load(dir_ / "new.dat", stop.get_token()), 140);
  }

  // How long one whole save takes here, so the kills spread over all of it.
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir_ / "book.dat", oldShelf));
  const auto start = Clock::now();
  int status = 0;
  const pid_t first = StartSaver(shelf);
  ASSERT_GT(first, 0);
  ::waitpid(first, &status, 0);
  const long timed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  long span = timed;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(ReadFile(dir_ / "book.dat"), newShelf);

  // A save can take longer or shorter than the one timed, as the machine's
  // load comes and goes. A kill that finds its child already ended does
  // not count, and narrows the span the next kills are spread over, so
  // the kills needed always land however busy the machine is.
  std::mt19937 random(20261217);
  int kills = 0, missed = 0, keptOld = 0, gotNew = 0;
  bool restore = true;
  for (int i = 0; kills < 60; ++i) {
    // Only a save that got through has to be undone.
    if (restore) ASSERT_TRUE(platform::ReplaceFileAtomically(dir_ / "book.dat", oldShelf));
    const long moment = std::uniform_int_distribution<long>(0, span)(random);
    const pid_t child = StartSaver(shelf);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++kills;
    } else {
      ++missed;
      span = moment * 3 / 4;
    }
    const Bytes now = ReadFile(dir_ / "book.dat");
    ASSERT_TRUE(now == oldShelf || now == newShelf) << "kill " << i << ": " << now.size() << " bytes";
    (now == oldShelf ? keptOld : gotNew)++;
    restore = now != oldShelf;
    const BookDatContents read = ReadBookDat(now);
    EXPECT_FALSE(read.Damaged);
    EXPECT_EQ(read.Favourites.size(), now == oldShelf ? 150u : 160u);
  }
  // Most kills land before the rename. How many land in the short window
  // between the rename and the child's end depends on the machine's load,
  // so that count is reported, not required.
  EXPECT_GT(keptOld, 0);
  std::printf("one save %ld us; %d kills (%d came too late): %d kept the old shelf, %d found the new one\n",
              timed, kills, missed, keptOld, gotNew);

  // What the killed saves left behind goes at the next start, and nothing
  // else with it.
  platform::RemoveLeftoverTemporaries(dir_);
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"book.dat", "new.dat"}));
}

}  // namespace
