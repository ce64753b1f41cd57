// How the program ends: on a signal or × and 确定, also while work waits
// on a site that sends nothing, and under a file-size limit. These cases
// run the built program itself (build/<cfg>/bin, or the same program with
// a hand on its standard input) as a process of its own, in a program
// directory of the test's making, against the local sites.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <QScrollBar>

#include "app/reading_window.h"
#include "app/window_openers.h"
#include "books/bookshelf.h"
#include "platform/replacing_file.h"
#include "sites_window_support.h"
#include "../test_folder.h"

extern char** environ;

namespace {

// Polls `done` every 20 ms for up to `ms`.
bool PollFor(const std::function<bool()>& done, int ms = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool IsBmp(const Bytes& b) { return b.size() > 54 && b.compare(0, 2, "BM") == 0; }

const std::string kFavouriteUrl = "https://www.tanglebrook.example/book/1001/";
const std::string kHistoryUrl = "https://www.tanglebrook.example/book/1002/";

// A shelf as an earlier run could have left it, but with the covers as the
// site sent them (a JPEG, a PNG): only a save turns them into thumbnails.
std::string ShelfFixture() {
  auto entry = [](const char* name, const std::string& url, const char* cover) {
    ShelfEntry e;
    e.Name = Gbk(name);
    e.Author = Gbk("测试");
    e.Url = url;
    e.ChapterIndex = 3;
    e.ReadToChapter = Gbk("第3章");
    e.LastReadTime = 45356.5;
    e.Cover = ReadAll(fs::path(std::getenv("QV_SOURCE_DIR")) / "tests/sites/covers" / cover);
    return e;
  };
  return WriteBookDat({entry("雾港来信", kFavouriteUrl, "cover0.jpg")},
                      {entry("青石巷的猫", kHistoryUrl, "cover3.png")});
}

// The program in a directory of its own (the binary itself, for it finds
// config.ini, book.dat and plugins/ beside its own file), with HOME and the
// XDG folders in the same place and the local sites' proxy from this
// process's environment. The binary is Quirevale, or the driven program,
// whose standard input and output are then this process's to use.
class ProgramProcess {
 public:
  explicit ProgramProcess(const fs::path& root, bool driven = false) : root_(root), driven_(driven) {
    fs::create_directories(Dir() / "plugins");
    fs::create_directories(root_ / "home");
    const fs::path bin = std::getenv("QV_BIN_DIR");
    const fs::path binary = driven ? fs::path(QV_DRIVEN_PROGRAM) : bin / "Quirevale";
    program_ = Dir() / binary.filename();
    std::error_code linked;
    fs::create_hard_link(binary, program_, linked);
    if (linked) fs::copy_file(binary, program_);
    for (const char* name : {"Ashgrove.dll", "Fernquill.dll", "Tanglebrook.dll"})
      fs::create_symlink(bin / "plugins" / name, Dir() / "plugins" / name);
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {toProgram_, fromProgram_})
      if (fd >= 0) close(fd);
  }

  fs::path Dir() const { return root_ / "program"; }
  std::string Stderr() const { return ReadAll(root_ / "stderr.txt"); }

  // The driven program's commands (tests/app/driven_program.cpp), one a line.
  void Send(const std::string& line) {
    const std::string bytes = line + "\n";
    ASSERT_EQ(write(toProgram_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits up to `ms` for the driven program to write this line.
  bool WaitForLine(const std::string& line, int ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (size_t at; (at = output_.find('\n')) != std::string::npos; output_.erase(0, at + 1))
        if (output_.compare(0, at, line) == 0) {
          output_.erase(0, at + 1);
          return true;
        }
      using std::chrono::milliseconds;
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= milliseconds(0)) return false;
      pollfd ready{fromProgram_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char bytes[256];
      const ssize_t n = read(fromProgram_, bytes, sizeof bytes);
      if (n == 0) return false;  // the program has ended
      if (n > 0) output_.append(bytes, static_cast<size_t>(n));
    }
  }

  // Starts the program, its writes capped at `fileSizeLimit` bytes when one
  // is given.
  void Start(std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    const std::string program = program_.string();
    const std::string errors = (root_ / "stderr.txt").string();
    const std::string home = (root_ / "home").string();
    const std::pair<const char*, std::string> own[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"XDG_RUNTIME_DIR", home + "/runtime"},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    fs::create_directories(home + "/runtime");
    fs::permissions(home + "/runtime", fs::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view var = *e;
      if (std::none_of(std::begin(own), std::end(own), [&](const auto& o) {
            return var.starts_with(std::string(o.first) + "=");
          }))
        env.emplace_back(var);
    }
    for (const auto& [name, value] : own) env.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int input[2] = {-1, -1}, output[2] = {-1, -1};
    if (driven_) {
      for (int* fd : {&toProgram_, &fromProgram_})
        if (*fd >= 0) close(std::exchange(*fd, -1));
      output_.clear();
      ASSERT_TRUE(pipe2(input, O_CLOEXEC) == 0 && pipe2(output, O_CLOEXEC) == 0);
    }

    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // Only what is safe between fork and exec. The program starts as
      // from a shell: no signal blocked or ignored.
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_RDWR);
      dup2(driven_ ? input[0] : null, 0);
      dup2(driven_ ? output[1] : null, 1);
      dup2(err, 2);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(s, SIG_DFL);
      if (fileSizeLimit) {
        const rlimit limit{*fileSizeLimit, *fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    if (driven_) {
      close(input[0]);
      close(output[1]);
      toProgram_ = input[1];
      fromProgram_ = output[0];
    }
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    pid_ = -1;
    return false;
  }
  void Signal(int signal) { ASSERT_EQ(kill(pid_, signal), 0); }
  // The wait status once the process has ended; nothing when it still runs
  // after the wait.
  std::optional<int> WaitEnd(int ms = 90000) {
    if (!PollFor([this] { return !Running(); }, ms)) return std::nullopt;
    return status_;
  }

 private:
  fs::path root_;
  bool driven_ = false;
  fs::path program_;
  pid_t pid_ = -1;
  int status_ = 0;
  int toProgram_ = -1, fromProgram_ = -1;
  std::string output_;
};

// A save of `file` killed part-way (by SIGKILL, with its temporary file
// half written): the path of the temporary file it leaves.
fs::path KilledSave(const fs::path& file) {
  std::string helper = QV_HALF_SAVE, target = file.string();
  char* argv[] = {helper.data(), target.data(), nullptr};
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec.
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    execv(helper.c_str(), argv);
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  // The line comes once the temporary file is there and being written.
  std::string line;
  char c;
  for (ssize_t n; (n = read(fromChild[0], &c, 1)) != 0 && (n < 0 ? errno == EINTR : c != '\n');)
    if (n > 0) line += c;
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(fromChild[0]);
  close(toChild[1]);
  return line;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

class ProgramEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("qv_end");
    LocalSites::Get();  // the proxy variables the program inherits
    program_ = std::make_unique<ProgramProcess>(root_);
    fixture_ = ShelfFixture();
    std::ofstream(BookDat(), std::ios::binary) << fixture_;
  }
  void TearDown() override {
    program_.reset();
    fs::remove_all(root_);
    ASSERT_TRUE(LocalSites::Get().Clear());
  }

  fs::path BookDat() const { return program_->Dir() / "book.dat"; }

  // book.dat as the exit routine writes it from the shelf it loaded: the
  // same entries, the covers now thumbnails (which only a save makes).
  void ExpectTheShelfSaved() {
    const BookDatContents saved = ReadBookDat(ReadAll(BookDat()));
    EXPECT_FALSE(saved.Damaged);
    ASSERT_EQ(saved.Favourites.size(), 1u);
    ASSERT_EQ(saved.History.size(), 1u);
    EXPECT_EQ(saved.Favourites[0].Url, kFavouriteUrl);
    EXPECT_EQ(saved.History[0].Url, kHistoryUrl);
    EXPECT_EQ(saved.Favourites[0].ChapterIndex, 3);
    EXPECT_TRUE(IsBmp(saved.Favourites[0].Cover)) << "book.dat was not saved";
    EXPECT_TRUE(IsBmp(saved.History[0].Cover)) << "book.dat was not saved";
    EXPECT_EQ(program_->Stderr().find("cannot save"), std::string::npos) << program_->Stderr();
  }

  // Starts the program and returns once it has read book.dat: its refresh
  // of the favourite has reached the site.
  void StartAndWaitForTheShelf(std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    mark_ = LocalSites::Get().LogMark();
    program_->Start(fileSizeLimit);
    const bool asked = PollFor([this] {
      if (!program_->Running()) return true;
      for (const std::string& get : LocalSites::Get().GetsSince(mark_))
        if (get.starts_with(kFavouriteUrl + " ")) return true;
      return false;
    });
    ASSERT_TRUE(asked && program_->Running()) << "the program did not refresh its shelf:\n"
                                              << program_->Stderr();
  }

  fs::path root_;
  std::unique_ptr<ProgramProcess> program_;
  std::string fixture_;
  size_t mark_ = 0;
};

// Ctrl+C, the end of a session and a closed terminal each end the program
// as 确定 on its exit question does: book.dat is written from the shelf it
// loaded (the covers come back as thumbnails, which only a save makes).
TEST_F(ProgramEndTest, AnEndingSignalEndsThroughTheExitRoutine) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::ofstream(BookDat(), std::ios::binary) << fixture_;
    StartAndWaitForTheShelf();
    program_->Signal(signal);
    const std::optional<int> status = program_->WaitEnd();
    ASSERT_TRUE(status) << "still running after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status) << "\n"
                                                                  << program_->Stderr();
    ExpectTheShelfSaved();
  }
}

// The end never waits on a site: with a favourite's refresh or a search
// waiting on a site that sends nothing (for far longer than a plug-in waits
// for an answer), a signal or × and 确定 end the program within 5 s,
// with book.dat saved as on any end, and no site is asked after the end.
TEST_F(ProgramEndTest, TheEndWaitsOnNoSite) {
  enum class Waiting { Refresh, Search };
  constexpr int kCloseAndConfirm = 0;
  const struct {
    const char* name;
    Waiting waiting;
    int signal;  // or kCloseAndConfirm
  } cases[] = {
      {"refresh, SIGTERM", Waiting::Refresh, SIGTERM},
      {"refresh, SIGINT", Waiting::Refresh, SIGINT},
      {"search, SIGTERM", Waiting::Search, SIGTERM},
      {"search, x and OK", Waiting::Search, kCloseAndConfirm},
  };
  LocalSites& sites = LocalSites::Get();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    program_ = std::make_unique<ProgramProcess>(root_ / ("case" + std::to_string(++n)), true);
    std::ofstream(BookDat(), std::ios::binary) << fixture_;
    ASSERT_TRUE(sites.Clear());
    const bool refreshWaits = c.waiting == Waiting::Refresh;
    ASSERT_TRUE(sites.AddFault("slow=120", refreshWaits ? kFavouriteUrl : "https://*search*"));
    StartAndWaitForTheShelf();
    if (!refreshWaits) {
      // The refresh is over: the search is all that waits on a site.
      ASSERT_TRUE(PollFor([&] {
        for (const std::string& line : sites.LogSince(mark_))
          if (line.find(" DONE " + kFavouriteUrl) != std::string::npos) return true;
        return false;
      }));
      const size_t searched = sites.LogMark();
      program_->Send("search 旅人");
      ASSERT_TRUE(PollFor([&] { return !sites.GetsSince(searched).empty() || !program_->Running(); }));
      ASSERT_TRUE(program_->Running()) << program_->Stderr();
    }

    const size_t ended = sites.LogMark();
    std::chrono::steady_clock::time_point asked;
    if (c.signal == kCloseAndConfirm) {
      program_->Send("close");
      ASSERT_TRUE(program_->WaitForLine("确定")) << program_->Stderr();
      asked = std::chrono::steady_clock::now();
    } else {
      asked = std::chrono::steady_clock::now();
      program_->Signal(c.signal);
    }
    const std::optional<int> status = program_->WaitEnd();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ASSERT_TRUE(status) << "still running after the end was asked";
    std::printf("%s: ended %.2f s after the end was asked\n", c.name, took);
    EXPECT_LT(took, 5.0);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status) << "\n"
                                                                  << program_->Stderr();
    ExpectTheShelfSaved();
    EXPECT_EQ(sites.GetsSince(ended), std::vector<std::string>{}) << "a site was asked after the end";
  }
}

// A second signal while the exit routine runs (here with a refresh that a
// slow site keeps in flight) ends the process at once, before that site
// answers and without writing book.dat.
TEST_F(ProgramEndTest, ASecondSignalEndsAtOnce) {
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=60", kFavouriteUrl));
  StartAndWaitForTheShelf();
  // Two different signals: two of one kind sent at once may merge into one.
  // Both are there when the program next runs, so the exit routine cannot
  // be over before the second comes.
  program_->Signal(SIGSTOP);
  program_->Signal(SIGTERM);
  program_->Signal(SIGINT);
  program_->Signal(SIGCONT);
  const std::optional<int> status = program_->WaitEnd();
  ASSERT_TRUE(status) << "still running after two signals";
  EXPECT_TRUE(WIFSIGNALED(*status) && (WTERMSIG(*status) == SIGTERM || WTERMSIG(*status) == SIGINT))
      << Describe(*status);
  for (const std::string& line : LocalSites::Get().LogSince(mark_))
    EXPECT_EQ(line.find(" DONE " + kFavouriteUrl), std::string::npos) << "the site answered first";
  EXPECT_EQ(ReadAll(BookDat()), fixture_);
}

// Under a file-size limit the exit's save fails like any failed write: the
// program says so and ends normally, and the old book.dat stays whole.
TEST_F(ProgramEndTest, AFileSizeLimitFailsTheSaveWithoutEndingTheProgram) {
  StartAndWaitForTheShelf(16 * 1024);  // the two thumbnails alone are larger
  program_->Signal(SIGTERM);
  const std::optional<int> status = program_->WaitEnd();
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status);
  const std::string errors = program_->Stderr();
  EXPECT_NE(errors.find("cannot save " + BookDat().string()), std::string::npos) << errors;
  EXPECT_EQ(ReadAll(BookDat()), fixture_);
  // Nor is a temporary file of the failed save left beside it.
  std::set<std::string> files;
  for (const auto& file : fs::directory_iterator(program_->Dir())) files.insert(file.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"Quirevale", "book.dat", "plugins"}));
}

// A FIFO in config.ini's place (as any config.ini that cannot be read)
// gives the default settings: the program starts, says why, ends on a
// signal as ever, and leaves the FIFO as it was.
TEST_F(ProgramEndTest, AConfigIniThatIsAFifoGivesTheDefaults) {
  const fs::path config = program_->Dir() / "config.ini";
  ASSERT_EQ(mkfifo(config.c_str(), 0644), 0);
  StartAndWaitForTheShelf();
  program_->Signal(SIGTERM);
  const std::optional<int> status = program_->WaitEnd();
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(config)));
  const std::string errors = program_->Stderr();
  EXPECT_NE(errors.find("cannot read " + config.string() + ": not a regular file"), std::string::npos) << errors;
  EXPECT_TRUE(IsBmp(ReadBookDat(ReadAll(BookDat())).History.at(0).Cover)) << "book.dat was not saved";
}

// A save killed part-way through a book.dat or config.ini that links into
// another folder leaves its temporary file beside the file the link ends
// at. The next start removes it there too, but not the temporary file of a
// save still under way.
TEST_F(ProgramEndTest, StartRemovesLeftoversBesideTheFilesLinksEndAt) {
  const struct {
    fs::path link, target;
  } linked[] = {
      {BookDat(), root_ / "shelf" / "real.dat"},
      {program_->Dir() / "config.ini", root_ / "settings" / "config.ini"},
  };
  fs::create_directories(root_ / "shelf");
  fs::create_directories(root_ / "settings");
  fs::rename(BookDat(), linked[0].target);
  std::ofstream(linked[1].target, std::ios::binary) << "[Set]\r\ncolor=0\r\n";
  std::vector<fs::path> leftovers;
  for (const auto& l : linked) {
    fs::create_symlink(l.target, l.link);
    leftovers.push_back(KilledSave(l.link));
    ASSERT_EQ(leftovers.back().parent_path(), l.target.parent_path());
    ASSERT_TRUE(fs::exists(leftovers.back()));
  }
  platform::ReplacingFile live(linked[1].link);
  ASSERT_TRUE(live.Opened() && live.Write("[Set]\r\n"));

  StartAndWaitForTheShelf();  // the clean-up comes before the shelf
  for (const fs::path& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
  EXPECT_TRUE(fs::exists(live.TemporaryPath()));
  program_->Signal(SIGTERM);
  const std::optional<int> status = program_->WaitEnd();
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status);
  EXPECT_TRUE(live.Commit());
  EXPECT_EQ(ReadAll(linked[1].target), "[Set]\r\n");
  EXPECT_TRUE(IsBmp(ReadBookDat(ReadAll(linked[0].target)).History.at(0).Cover)) << "book.dat was not saved";
  EXPECT_TRUE(fs::is_symlink(BookDat()));
}

// The program's whole run inside this test process, from its entry to its
// exit routine.
class ProgramRunTest : public SitesWindowTest {
 protected:
  void TearDown() override {
    fs::remove_all(dir_);
    ASSERT_TRUE(LocalSites::Get().Clear());
  }
};

// A signal while the reader reads, with the main window closed: the
// reading window keeps its line as its own close does, and nothing asks.
TEST_F(ProgramRunTest, ASignalWhileReadingKeepsTheLineReadTo) {
  // A small window and a big font, so a chapter spans several screens.
  std::ofstream(dir_ / "config.ini", std::ios::binary)
      << "[ReadWindows]\r\nwidth=420\r\nheight=240\r\nFont_size=26\r\n";
  int place = 0;
  auto read = [&] {
    {
      std::lock_guard lock(CurrentEntryLock);
      CurrentEntry.Url = kFavouriteUrl;
      CurrentEntry.ChapterIndex = 3;
    }
    OpenReadingWindow();
    auto* box = ReadingWindowInstance->findChild<ReadingBox*>(U("阅读框"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(WaitFor([box] { return box->verticalScrollBar()->maximum() > 8; }, 60000));
    box->LineScroll(7);
    place = box->FirstVisibleLineIndex();
    MainWindowInstance->close();  // only hidden while the reading window is open
    ASSERT_TRUE(MainWindowInstance && !MainWindowInstance->isVisible());
    raise(SIGTERM);
  };
  WhenReady([] { return MainWindowInstance && MainWindowInstance->isVisible(); }, [&] {
    read();
    if (HasFailure() && !ProgramEnding()) QuitProgram(1);
  });
  EXPECT_EQ(RunProgram(), 0);
  ASSERT_GT(place, 0);
  const BookDatContents saved = ReadBookDat(ReadAll(dir_ / "book.dat"));
  ASSERT_EQ(saved.History.size(), 1u);
  EXPECT_EQ(saved.History[0].Url, kFavouriteUrl);
  EXPECT_EQ(saved.History[0].ChapterIndex, 3);
  EXPECT_EQ(saved.History[0].ScrollPosition, place);
}

}  // namespace
