// The download window over the shipped plug-ins and the local sites: the
// chapter list, its menu, the file choice, downloads with failing chapters,
// closing in the middle of one, folders and names outside GBK, and the
// desktop's opener for the file written.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include "app/download_window.h"
#include "app/window_openers.h"
#include "local_sites.h"
#include "platform/codepage.h"
#include "sites_window_support.h"

extern char** environ;

namespace {

// The Ashgrove book of 25 chapters; Ashgrove reports a chapter that will
// not load as failed (after its own three tries).
const std::string kBook = "https://read.ashgrove.example/3_3006/";

Text G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// The modal message box of that name, or null.
QMessageBox* ModalBox(const char* name) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  return box && box->objectName() == QLatin1String(name) ? box : nullptr;
}

class DownloadWindowTest : public SitesWindowTest {
 protected:
  void TearDown() override {
    delete DownloadWindowInstance.data();
    OpenUrlExternally = saved_;
    qputenv("PATH", path_);
    SitesWindowTest::TearDown();
  }
  void SetUp() override {
    SitesWindowTest::SetUp();
    path_ = qgetenv("PATH");
    saved_ = OpenUrlExternally;
    OpenUrlExternally = [this](const QUrl& url) {
      opened_ << url;
      return true;
    };
  }

  // Opens the window on the book and waits for its chapter list.
  void Open(const std::string& url = kBook) {
    Start();
    {
      std::lock_guard lock(CurrentEntryLock);
      CurrentEntry.Url = url;
    }
    OpenDownloadWindow();
    dw_ = qobject_cast<DownloadWindow*>(DownloadWindowInstance.data());
    ASSERT_NE(dw_, nullptr);
    EXPECT_TRUE(dw_->isModal());
    ASSERT_TRUE(WaitFor([] { return !DownloadThread; }));
    Settle();
  }
  template <typename T>
  T* In(const char* name) {
    T* w = dw_->findChild<T*>(U(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QTreeWidget* Rows() { return In<QTreeWidget>("超级列表框"); }
  QString DStatus() { return In<QLabel>("标签_状态")->text(); }
  int32_t DStatusColour() {
    return RefFromColour(In<QLabel>("标签_状态")->palette().color(QPalette::WindowText));
  }
  std::vector<int> Ticked() {
    std::vector<int> out;
    for (int i = 0; i < Rows()->topLevelItemCount(); ++i)
      if (Rows()->topLevelItem(i)->checkState(0) == Qt::Checked) out.push_back(i + 1);
    return out;
  }
  void SelectRows(std::initializer_list<int> rows) {
    Rows()->clearSelection();
    for (int r : rows) Rows()->topLevelItem(r - 1)->setSelected(true);
  }
  // Right click into the list; the menu that pops up.
  QMenu* RightClick() {
    QWidget* viewport = Rows()->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &e);
    QMenu* menu = dw_->findChild<QMenu*>(U("菜单"));
    EXPECT_TRUE(menu && menu->isVisible());
    return menu;
  }
  QAction* Action(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
      if (a->text() == U(text)) return a;
    ADD_FAILURE() << text;
    return nullptr;
  }
  void Choose(const char* item) {
    QMenu* menu = RightClick();
    Action(menu, item)->trigger();
    menu->hide();
  }
  void SetPath(const fs::path& p) { In<QLineEdit>("编辑框_保存路径")->setText(Shown(p)); }
  static QString Shown(const fs::path& p) { return QString::fromStdString(p.string()); }
  void ClickStart() { QTest::mouseClick(In<FlatButton>("超级按钮_开始下载"), Qt::LeftButton); }
  // Clicks 选择 and takes the file the dialog proposes; gives the proposal.
  QString ChooseTheProposedFile() {
    QString proposed;
    WhenReady([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      proposed = d->selectedFiles().value(0);
      static_cast<QDialog*>(d)->accept();
      // (The dialog stays open on a name it refuses.)
      if (d->isVisible()) d->reject();
    });
    QTest::mouseClick(In<FlatButton>("超级按钮_选择"), Qt::LeftButton);
    return proposed;
  }
  // Clicks start, answers the completion question and waits for every
  // worker to end.
  BoxAnswer DownloadTo(const fs::path& file, QMessageBox::StandardButton open = QMessageBox::No) {
    SetPath(file);
    BoxAnswer done;
    AnswerNextBox(open, &done);
    ClickStart();
    EXPECT_TRUE(WaitFor([&] { return done.seen; }, 60000));
    Settle();
    return done;
  }

  // A desktop opener first on the PATH: it notes how many arguments it
  // got and each of them, one a line, in Args(); with `hold` it then waits
  // for Release(); then it ends with `ending` ("exit 4", "kill -KILL $$").
  void FakeOpener(const char* ending, bool hold = false) {
    const fs::path bin = dir_ / "opener";
    fs::create_directories(bin);
    fs::remove(Args());
    fs::remove(bin / "release");
    {
      std::ofstream script(bin / "xdg-open", std::ios::binary);
      script << "#!/bin/sh\n"
             << "cd '" << bin.string() << "' || exit 99\n"
             << "printf '%s\\n' \"$#\" \"$@\" > args.part && mv args.part args\n";
      // (Bounded, so that a test that fails never leaves it behind.)
      if (hold) script << "i=0; while [ ! -e release ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
      script << ending << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ':' + path_);
  }
  fs::path Args() { return dir_ / "opener" / "args"; }
  void Release() { std::ofstream(dir_ / "opener" / "release"); }
  // Waits until every opener the program started has ended and its outcome
  // has been handled.
  static bool OpenersEnded() {
    return WaitFor([] { return RunningOpeners() == 0; }, 60000);
  }

  DownloadWindow* dw_ = nullptr;
  QList<QUrl> opened_;
  std::function<bool(const QUrl&)> saved_;
  QByteArray path_;
};

TEST_F(DownloadWindowTest, TheListLoadsTickedWithVmkAndTheBookNameIsProposed) {
  Open();
  EXPECT_EQ(dw_->windowTitle(), U("潮声二十五夜 - Quirevale"));
  EXPECT_EQ(DStatus(), U(" 加载章节列表完毕，共 25 章.."));
  ASSERT_EQ(Rows()->topLevelItemCount(), 25);
  EXPECT_EQ(Ticked().size(), 25u);
  EXPECT_EQ(Rows()->topLevelItem(8)->text(0), U("0009"));
  EXPECT_EQ(Rows()->topLevelItem(8)->text(2), QString::fromStdString(kBook + "9.html"));
  EXPECT_TRUE(In<FlatButton>("超级按钮_选项_vmk")->isChecked());
  EXPECT_FALSE(In<FlatButton>("超级按钮_选项_txt")->isChecked());
  EXPECT_TRUE(In<FlatButton>("超级按钮_开始下载")->isEnabled());

  // The empty path box proposes the book's name with the format's extension.
  QString proposed, filter;
  WhenReady([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
              auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
              proposed = d->selectedFiles().value(0);
              filter = d->selectedNameFilter();
              d->reject();
            });
  QTest::mouseClick(In<FlatButton>("超级按钮_选择"), Qt::LeftButton);
  EXPECT_TRUE(proposed.endsWith(U("/潮声二十五夜.vmk"))) << proposed.toStdString();
  EXPECT_TRUE(filter.startsWith(U("Vellumark文件"))) << filter.toStdString();
  EXPECT_TRUE(In<QLineEdit>("编辑框_保存路径")->text().isEmpty()) << "a cancelled dialog changes nothing";

  // The TXT label picks TXT; clicking the ticked option again keeps it.
  QTest::mouseClick(In<QLabel>("标签_选项_txt"), Qt::LeftButton);
  EXPECT_TRUE(In<FlatButton>("超级按钮_选项_txt")->isChecked());
  QTest::mouseClick(In<FlatButton>("超级按钮_选项_txt"), Qt::LeftButton);
  EXPECT_TRUE(In<FlatButton>("超级按钮_选项_txt")->isChecked());
  EXPECT_FALSE(In<FlatButton>("超级按钮_选项_vmk")->isChecked());

  // A chosen file of a folder goes into the path box.
  const fs::path chosen = dir_ / "mine.txt";
  WhenReady([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
              auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
              proposed = d->selectedFiles().value(0);
              d->selectFile(QString::fromStdString(chosen.string()));
              static_cast<QDialog*>(d)->accept();
            });
  QTest::mouseClick(In<FlatButton>("超级按钮_选择"), Qt::LeftButton);
  EXPECT_TRUE(proposed.endsWith(U("/潮声二十五夜.txt"))) << proposed.toStdString();
  EXPECT_EQ(In<QLineEdit>("编辑框_保存路径")->text(), QString::fromStdString(chosen.string()));
}

TEST_F(DownloadWindowTest, TheMenuTicksAndTheSelectionItemsWantTwoRows) {
  Open();
  Choose("反选");
  EXPECT_TRUE(Ticked().empty());
  SelectRows({2, 3, 7});
  Choose("选中全选");
  EXPECT_EQ(Ticked(), (std::vector<int>{2, 3, 7}));
  SelectRows({3, 4});
  Choose("选中反选");
  EXPECT_EQ(Ticked(), (std::vector<int>{2, 4, 7}));
  Choose("反选");
  EXPECT_EQ(Ticked().size(), 22u);
  Choose("全选");
  EXPECT_EQ(Ticked().size(), 25u);

  struct Case {
    std::initializer_list<int> selected;
    bool enabled;
  } cases[] = {{{5}, false}, {{}, false}, {{5, 6}, true}};
  for (const Case& c : cases) {
    SelectRows(c.selected);
    QMenu* menu = RightClick();
    EXPECT_EQ(Action(menu, "选中全选")->isEnabled(), c.enabled) << c.selected.size();
    EXPECT_EQ(Action(menu, "选中反选")->isEnabled(), c.enabled);
    EXPECT_TRUE(Action(menu, "全选")->isEnabled());
    menu->hide();
  }

  // Ctrl+A selects every row.
  SelectRows({1});
  Rows()->setFocus();
  QTest::keyClick(Rows(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Rows()->selectedItems().size(), 25);

  // A double click opens the row's address.
  QTreeWidgetItem* row = Rows()->topLevelItem(4);
  Rows()->setCurrentItem(row);
  const QPoint at = Rows()->visualItemRect(row).center();
  // What a real double click delivers: a click, then a press that is a
  // double click.
  QTest::mouseClick(Rows()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(Rows()->viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0].toString(), QString::fromStdString(kBook + "5.html"));
}

TEST_F(DownloadWindowTest, StartRefusesWhatCannotWork) {
  Open();
  struct Case {
    const char* what;
    fs::path path;
    const char* threads;
    const char* status;
  } cases[] = {
      {"empty path", "", "10", " 请先选择保存路径"},
      {"missing folder", "/nonexistent/qv/book.vmk", "10", " 请先选择保存路径"},
      {"a folder, no file", "/tmp/", "10", " 请先选择保存路径"},
      {"no number", "x.vmk", "abc", " 下载线程数不能少于 1 "},
      {"zero", "x.vmk", "0", " 下载线程数不能少于 1 "},
      {"too many", "x.vmk", "65", " 下载线程数不能多于 64 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPath(c.path.empty() || c.path.is_absolute() ? c.path : dir_ / c.path);
    In<QLineEdit>("编辑框_下载线程数")->setText(U(c.threads));
    ClickStart();
    EXPECT_EQ(DStatus(), U(c.status));
    EXPECT_EQ(DStatusColour(), 255);
    EXPECT_FALSE(DownloadThread);
    EXPECT_TRUE(In<FlatButton>("超级按钮_开始下载")->isEnabled());
  }

  // An existing file is replaced only when the reader says so.
  const fs::path old = dir_ / "old.vmk";
  std::ofstream(old) << "keep me";
  SetPath(old);
  In<QLineEdit>("编辑框_下载线程数")->setText("4");
  BoxAnswer replace;
  AnswerNextBox(QMessageBox::No, &replace);
  ClickStart();
  EXPECT_TRUE(replace.seen);
  EXPECT_FALSE(DownloadThread);
  EXPECT_EQ(ReadAll(old), "keep me");
}

TEST_F(DownloadWindowTest, TwentyFiveChaptersThreeFailingOnFourWorkers) {
  Open();
  LocalSites& sites = LocalSites::Get();
  ASSERT_TRUE(sites.AddFault("slow=0.15", kBook + "*.html"));
  for (int n : {4, 13, 22}) ASSERT_TRUE(sites.AddFault("reset", kBook + std::to_string(n) + ".html"));
  QTest::mouseClick(In<QLabel>("标签_选项_txt"), Qt::LeftButton);
  In<QLineEdit>("编辑框_下载线程数")->setText("4");
  const size_t mark = sites.LogMark();

  // The progress line while it runs.
  QStringList seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (dw_ && !seen.contains(DStatus())) seen << DStatus();
  });
  watch.start(20);
  const fs::path file = dir_ / "book.txt";
  BoxAnswer done = DownloadTo(file);
  watch.stop();

  EXPECT_EQ(done.title, U("下载完成"));
  // The end says how many chapters were left out, as the progress line does.
  EXPECT_EQ(done.text, U("小说《潮声二十五夜》下载完成，是否打开文件？\r\n已保存至 ") +
                           QString::fromStdString(file.string()) + U(" 失败：3"));
  EXPECT_EQ(done.icon, QMessageBox::Question);
  EXPECT_EQ(DStatus(), U(" 保存文件完成  保存路径为: ") + QString::fromStdString(file.string()) + U(" 失败：3"));
  EXPECT_EQ(DStatusColour(), 0);
  EXPECT_EQ(In<FlatButton>("超级按钮_开始下载")->text(), U("开 始 下 载"));
  EXPECT_TRUE(In<FlatButton>("超级按钮_开始下载")->isEnabled());
  EXPECT_TRUE(opened_.isEmpty()) << "No opens nothing";
  EXPECT_FALSE(seen.filter(QRegularExpression(U("^ 正在下载书籍..   下载进度: \\d+/25 \\([0-9.]+%\\)( 失败：\\d+)?$"))).isEmpty())
      << seen.join('|').toStdString();
  EXPECT_TRUE(seen.filter(U(" 失败：")).size() > 0) << seen.join('|').toStdString();

  EXPECT_LE(sites.PeakInFlightSince(mark, kBook), 4);
  EXPECT_EQ(sites.PeakInFlightSince(mark, kBook), 4) << "the four slots are used";
  std::vector<std::string> firsts;  // each chapter's first request
  for (const std::string& line : sites.GetsSince(mark)) {
    const std::string url = line.substr(0, line.find(' '));
    if (std::find(firsts.begin(), firsts.end(), url) == firsts.end()) firsts.push_back(url);
  }
  ASSERT_EQ(firsts.size(), 25u);
  // Chapter n's worker starts only once n - 4 workers before it have ended,
  // each after its request: so no chapter comes more than three places
  // early. (One may come late: a worker the machine is slow to run holds
  // its place while the other three go on.)
  for (size_t p = 0; p < firsts.size(); ++p) {
    const int chapter = std::atoi(firsts[p].substr(kBook.size()).c_str());
    EXPECT_LT(chapter - 1 - static_cast<int>(p), 4) << firsts[p] << " came " << p + 1 << "th";
  }

  const std::string text = ReadAll(file);
  EXPECT_NE(text.find(G("章节数量：25\r\n\r\n\r\n")), std::string::npos);
  for (int n = 1; n <= 25; ++n) {
    const bool failed = n == 4 || n == 13 || n == 22;
    const std::string title = G("第") + std::to_string(n) + G("章 ");
    EXPECT_EQ(text.find(title) != std::string::npos, !failed) << n;
  }
}

// A download in which every ticked chapter fails writes nothing, not even
// over a file the reader agreed to replace; with nothing ticked the file
// holds the book's header and the reader is asked as after any download.
TEST_F(DownloadWindowTest, EveryTickedChapterFailingWritesNothing) {
  Open();
  In<QLineEdit>("编辑框_下载线程数")->setText("25");
  const fs::path file = dir_ / "book.vmk";
  ASSERT_TRUE(DownloadTo(file).seen);
  const std::string complete = ReadAll(file);
  ASSERT_GT(complete.size(), 10000u);

  ASSERT_TRUE(LocalSites::Get().AddFault("503", kBook + "*.html"));
  SetPath(file);
  BoxAnswer replace;
  AnswerNextBox(QMessageBox::Yes, &replace);
  // Answers a completion question, should one come, until the end.
  bool asked = false, over = false, watched = false;
  WhenReady([&] { return over || ModalBox("DownloadDoneBox"); }, [&] {
    watched = true;
    if (QMessageBox* box = ModalBox("DownloadDoneBox")) {
      asked = true;
      box->button(QMessageBox::No)->click();
    }
  });
  ClickStart();
  ASSERT_TRUE(replace.seen);
  ASSERT_TRUE(WaitFor([&] { return !DownloadThread; }, 60000));
  Settle();
  over = true;
  ASSERT_TRUE(WaitFor([&] { return watched; }));
  EXPECT_FALSE(asked) << "the completion question came";
  EXPECT_EQ(DStatus(), U(" 下载失败！ - 没有下载到任何章节，未保存文件 失败：25"));
  EXPECT_EQ(DStatusColour(), 255);
  EXPECT_TRUE(In<FlatButton>("超级按钮_开始下载")->isEnabled());
  EXPECT_TRUE(ReadAll(file) == complete) << "the complete file was replaced";
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_TRUE(e.path().filename() == "plugins" || e.path().filename() == "config.ini" || e.path() == file)
        << "left behind: " << e.path();

  Choose("反选");
  const fs::path header = dir_ / "header.vmk";
  const BoxAnswer done = DownloadTo(header);
  EXPECT_TRUE(done.seen);
  EXPECT_TRUE(done.text.endsWith(U("已保存至 ") + Shown(header))) << done.text.toStdString();
  EXPECT_EQ(DStatus(), U(" 保存文件完成  保存路径为: ") + Shown(header));
  const std::string bytes = ReadAll(header);
  EXPECT_EQ(bytes.substr(0, 3), "VMK");
  EXPECT_LT(bytes.size(), complete.size());
}

TEST_F(DownloadWindowTest, ClosingMidDownload) {
  Open();
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=0.4", kBook + "*.html"));
  const fs::path file = dir_ / "never.vmk";
  SetPath(file);
  In<QLineEdit>("编辑框_下载线程数")->setText("2");
  ClickStart();
  ASSERT_TRUE(WaitFor([] { return ChaptersDone.load() >= 1; }));
  EXPECT_EQ(In<FlatButton>("超级按钮_开始下载")->text(), U("正 在 下 载"));
  EXPECT_FALSE(In<FlatButton>("超级按钮_开始下载")->isEnabled());

  // Cancel: the download goes on.
  BoxAnswer answer;
  AnswerNextBox(QMessageBox::Cancel, &answer);
  QTest::mouseClick(In<FlatButton>("关闭按钮"), Qt::LeftButton);
  EXPECT_TRUE(answer.seen);
  EXPECT_EQ(answer.title, U("关闭"));
  EXPECT_EQ(answer.text, U("正在下载书籍，如果关闭窗口将取消下载，确定要关闭窗口吗？"));
  EXPECT_TRUE(dw_->isVisible());
  EXPECT_TRUE(DownloadThread);
  const int before = ChaptersDone.load();
  ASSERT_TRUE(WaitFor([&] { return ChaptersDone.load() > before; }));

  // OK: the window goes at once, no file, no question, the workers end.
  AnswerNextBox(QMessageBox::Ok, &answer);
  QPointer<DownloadWindow> window(dw_);
  QTest::mouseClick(In<FlatButton>("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
  EXPECT_FALSE(DownloadThread);
  ASSERT_TRUE(WaitFor([] { return RunningWorkerCount() == 0; }, 30000));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no completion question";
  EXPECT_FALSE(fs::exists(file));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_TRUE(e.path().filename() == "plugins" || e.path().filename() == "config.ini")
        << "left behind: " << e.path();
}

// Closing while the last chapter still loads: the answer comes only once
// every chapter has ended and the status reads that the file is being
// saved. OK leaves no file of this download and the file it would have
// replaced as it was; Cancel lets the download finish and write as before.
// Nothing else pops up while the question is open.
struct CloseCase {
  QMessageBox::StandardButton answer;
  const char* format;  // the option's label
  const char* file;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << (c.answer == QMessageBox::Ok ? "OK, " : "Cancel, ") << c.file;
}

class DownloadWindowCloseTest : public DownloadWindowTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  void TearDown() override {
    // A parameterised test's name holds a "/": its folder sits in one of
    // its own, which goes once empty.
    const fs::path parent = dir_.parent_path();
    DownloadWindowTest::TearDown();
    std::error_code ec;
    if (parent != fs::temp_directory_path()) fs::remove(parent, ec);
  }
};

TEST_P(DownloadWindowCloseTest, TheSaveWaitsForTheAnswer) {
  const CloseCase& c = GetParam();
  Open();
  const fs::path file = dir_ / c.file;
  const std::string old = "the reader's earlier file";
  std::ofstream(file, std::ios::binary) << old;
  // The last chapter answers late: the question opens straight after the
  // start, in the same turn of the event loop, long before that answer.
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=5", kBook + "25.html"));
  QTest::mouseClick(In<QLabel>(c.format), Qt::LeftButton);
  SetPath(file);
  BoxAnswer replace;
  AnswerNextBox(QMessageBox::Yes, &replace);
  ClickStart();
  ASSERT_TRUE(replace.seen);
  ASSERT_TRUE(DownloadThread);

  // Answers every box as it comes, from whichever event loop runs.
  bool asked = false, answered = false, doneWhileAsked = false, doneSeen = false, writtenWhileAsked = false;
  QTimer responder;
  QObject::connect(&responder, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (box->objectName() == QLatin1String("DownloadDoneBox")) {
      doneSeen = true;
      doneWhileAsked = doneWhileAsked || !answered;
      box->button(QMessageBox::No)->click();
    } else if (box->objectName() == QLatin1String("CloseDownloadBox")) {
      asked = true;
      // (A download that ended under the question is answered too, so that
      // the fault shows as a failure rather than a wait without end.)
      const bool due = ChaptersDone.load() + ChaptersFailed.load() == 25 &&
                       DStatus() == U(" 下载数据完成，正在保存文件..");
      if (!due && !doneSeen) return;
      writtenWhileAsked = ReadAll(file) != old;
      answered = true;
      box->button(c.answer)->click();
    }
  });
  responder.start(10);
  QPointer<DownloadWindow> window(dw_);
  QTest::mouseClick(In<FlatButton>("关闭按钮"), Qt::LeftButton);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(answered);
  EXPECT_FALSE(writtenWhileAsked) << "the file was written while the question was open";
  EXPECT_FALSE(doneWhileAsked) << "the completion question came over the close question";

  if (c.answer == QMessageBox::Ok) {
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    ASSERT_TRUE(WaitFor([] { return RunningWorkerCount() == 0; }, 30000));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(doneSeen);
    EXPECT_TRUE(ReadAll(file) == old) << "the earlier file was replaced";
  } else {
    ASSERT_TRUE(WaitFor([&] { return doneSeen; }, 60000));
    Settle();
    EXPECT_TRUE(window);
    EXPECT_EQ(DStatus(), U(" 保存文件完成  保存路径为: ") + Shown(file));
    const std::string head = std::string(c.file).ends_with(".vmk") ? "VMK" : G("书籍信息");
    EXPECT_EQ(ReadAll(file).substr(0, head.size()), head);
  }
  responder.stop();
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_TRUE(e.path().filename() == "plugins" || e.path().filename() == "config.ini" || e.path() == file)
        << "left behind: " << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    OkAndCancel, DownloadWindowCloseTest,
    ::testing::Values(CloseCase{QMessageBox::Ok, "标签_选项_txt", "book.txt"},
                      CloseCase{QMessageBox::Ok, "标签_选项_vmk", "book.vmk"},
                      CloseCase{QMessageBox::Cancel, "标签_选项_txt", "book.txt"},
                      CloseCase{QMessageBox::Cancel, "标签_选项_vmk", "book.vmk"}),
    [](const ::testing::TestParamInfo<CloseCase>& info) {
      return std::string(info.param.answer == QMessageBox::Ok ? "Ok" : "Cancel") +
             (std::string(info.param.file).ends_with(".vmk") ? "Vmk" : "Txt");
    });

// Folders and names the file system takes but GBK cannot hold, and the
// longest name it takes: chosen in the dialog or typed, proposed again,
// downloaded into and named in the status and the completion question.
TEST_F(DownloadWindowTest, EveryFolderAndNameTheFileSystemTakes) {
  Open();
  In<QLineEdit>("编辑框_下载线程数")->setText("25");
  std::string longName;
  for (int i = 0; i < 83; ++i) longName += "한";
  longName += "ab.vmk";
  ASSERT_EQ(longName.size(), 255u);
  struct Case {
    const char* folder;
    std::string name;
  } cases[] = {
      {"café", "书.vmk"},
      {"cafe\u0301", "书2.vmk"},  // café as some systems spell it, the accent apart
      {"한글", "한글책.vmk"},
      {"\U0001F4DA books", "📖.vmk"},
      {"long", longName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = dir_ / c.folder;
    fs::create_directories(folder);
    const fs::path file = folder / c.name;

    // The typed path's name and folder are proposed as they are; the
    // chosen file comes back into the path box as it was chosen.
    SetPath(file);
    EXPECT_EQ(ChooseTheProposedFile(), Shown(file));
    EXPECT_EQ(In<QLineEdit>("编辑框_保存路径")->text(), Shown(file));

    const BoxAnswer done = DownloadTo(file);
    ASSERT_TRUE(done.seen) << DStatus().toStdString();
    EXPECT_TRUE(done.text.endsWith(U("已保存至 ") + Shown(file))) << done.text.toStdString();
    EXPECT_EQ(DStatus(), U(" 保存文件完成  保存路径为: ") + Shown(file));
    EXPECT_EQ(ReadAll(file).substr(0, 3), "VMK");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "only the book";
  }
}

// A book name with a stray GBK lead byte before "/": the proposed name stays
// in the chosen folder and the download lands there.
TEST_F(DownloadWindowTest, AStrayLeadByteInTheBookNameProposesNoFolder) {
  Open();
  {
    std::lock_guard lock(DownloadBookLock);
    DownloadBook.Name = G("坏") + "\x81/..\x81/etc";
  }
  const fs::path folder = dir_ / "books";
  fs::create_directories(folder);
  // A folder without a file name: the book's name is proposed.
  In<QLineEdit>("编辑框_保存路径")->setText(Shown(folder) + "/");
  EXPECT_EQ(ChooseTheProposedFile(), Shown(folder / U("坏__..__etc.vmk").toStdString()));
  const BoxAnswer done = DownloadTo(fs::path(In<QLineEdit>("编辑框_保存路径")->text().toStdString()));
  EXPECT_TRUE(done.seen);
  EXPECT_TRUE(fs::exists(folder / U("坏__..__etc.vmk").toStdString()));
}

// A book name longer than a file name may be: the proposal is cut, by whole
// characters and keeping the extension, to the longest name that fits, and
// it can be saved; a name the reader typed is proposed as typed.
TEST_F(DownloadWindowTest, ALongBookNameIsProposedCutToFit) {
  Open();
  In<QLineEdit>("编辑框_下载线程数")->setText("25");
  std::string title = "a";
  for (int i = 0; i < 399; ++i) title += "潮";
  {
    std::lock_guard lock(DownloadBookLock);
    DownloadBook.Name = G(title.c_str());
  }
  const fs::path folder = dir_ / "books";
  fs::create_directories(folder);
  In<QLineEdit>("编辑框_保存路径")->setText(Shown(folder) + "/");
  const QString proposed = ChooseTheProposedFile();
  const std::string name = fs::path(proposed.toStdString()).filename().string();
  // "a" and 83 of the 3-byte characters, then ".vmk": one more would pass 255.
  EXPECT_EQ(name.size(), 254u);
  EXPECT_TRUE(name == title.substr(0, 1 + 83 * 3) + ".vmk");
  ASSERT_TRUE(In<QLineEdit>("编辑框_保存路径")->text() == proposed) << "the dialog refused its own proposal";
  EXPECT_TRUE(DownloadTo(folder / name).seen) << DStatus().toStdString();
  EXPECT_EQ(ReadAll(folder / name).substr(0, 3), "VMK");

  // Typed, even too long, it stays.
  const fs::path typed = folder / (title + ".vmk");
  SetPath(typed);
  EXPECT_EQ(ChooseTheProposedFile(), Shown(typed));
}

// Yes to the completion question: the desktop's opener gets the file as
// one argument, no shell between; the reader learns when it cannot start,
// crashes or reports a failure, and hears nothing more once it succeeds.
TEST_F(DownloadWindowTest, TheOpenerSaysWhetherTheFileOpened) {
  Open();
  In<QLineEdit>("编辑框_下载线程数")->setText("25");
  fs::create_directories(dir_ / "empty");
  struct Case {
    const char* what;
    const char* ending;  // the fake opener's; none: no opener on the PATH
    const char* name;
    bool opened;
  } cases[] = {
      {"no opener on the PATH", nullptr, "a.vmk", false},
      {"exits 4", "exit 4", "b.vmk", false},
      {"killed", "kill -KILL $$", "c.vmk", false},
      {"succeeds", "exit 0", "-x 'a b' \"$(c)\"; d 한 📖.vmk", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ending)
      FakeOpener(c.ending);
    else
      qputenv("PATH", QByteArray::fromStdString((dir_ / "empty").string()));
    const fs::path file = dir_ / c.name;
    const BoxAnswer done = DownloadTo(file, QMessageBox::Yes);
    EXPECT_TRUE(done.seen);
    ASSERT_TRUE(OpenersEnded());
    if (c.opened) {
      EXPECT_EQ(ReadAll(Args()), "1\n" + file.string() + "\n");
      EXPECT_EQ(DStatus(), U(" 保存文件完成  保存路径为: ") + Shown(file));
      EXPECT_EQ(DStatusColour(), 0);
    } else {
      EXPECT_EQ(DStatus(), U(" 打开文件失败！ - 没有可以打开 ") + Shown(file) + U(" 的程序"));
      EXPECT_EQ(DStatusColour(), 255);
    }
    EXPECT_TRUE(fs::exists(file));
    qputenv("PATH", path_);
  }
}

// The opener may run for as long as the program it started (some openers
// wait for it): the window answers meanwhile, and closing it neither ends
// the opener nor takes a late answer from it.
TEST_F(DownloadWindowTest, TheOpenerOutlivesTheWindow) {
  Open();
  FakeOpener("echo ended > ended; exit 4", true);
  const fs::path file = dir_ / "held.vmk";
  DownloadTo(file, QMessageBox::Yes);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Args()); }));
  EXPECT_EQ(DStatus(), U(" 保存文件完成  保存路径为: ") + Shown(file));

  QPointer<DownloadWindow> window(dw_);
  QTest::mouseClick(In<FlatButton>("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
  Release();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "opener" / "ended"); }, 60000)) << "the opener was ended";
  ASSERT_TRUE(OpenersEnded());
}

// The program's end with an opener still running: the helper below is this
// test program run again, which opens a file and ends while the opener
// waits. The opener runs on unharmed and unmentioned, and holds no pipe of
// whoever started the program open.
TEST_F(DownloadWindowTest, TheOpenerOutlivesTheProgram) {
  FakeOpener("echo ended > ended", true);
  const fs::path file = dir_ / "held.vmk";
  std::ofstream(file) << "VMK";
  ::setenv("QV_OPEN_AT_THE_END", file.c_str(), 1);
  ::setenv("QV_OPENER_STARTED", Args().c_str(), 1);
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  std::string self = QCoreApplication::applicationFilePath().toStdString();
  std::string filter = "--gtest_filter=DownloadOpenerAtTheEnd.Helper";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv("QV_OPEN_AT_THE_END");
  ::unsetenv("QV_OPENER_STARTED");
  ::close(pipe[1]);
  ASSERT_EQ(spawned, 0);
  // All the helper wrote, up to the end of its output: that comes as soon
  // as the helper has ended, unless something it started holds the pipe.
  std::string said;
  int status = 0;
  pid_t exited = 0;
  bool held = false;
  for (int turns = 0; turns < 300; ++turns) {
    pollfd in{pipe[0], POLLIN, 0};
    const int ready = ::poll(&in, 1, 1000);
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
      if (n > 0) said.append(buffer, static_cast<size_t>(n));
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    // Once the helper is known to be gone, a whole second with neither
    // data nor the end of the output means another process holds it.
    if (exited == pid && ready == 0) {
      held = true;
      break;
    }
    if (exited == 0) exited = ::waitpid(pid, &status, WNOHANG);
  }
  ::close(pipe[0]);
  if (exited == 0) exited = ::waitpid(pid, &status, 0);
  ASSERT_EQ(exited, pid);
  EXPECT_FALSE(held) << "the opener holds the helper's output open";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
  EXPECT_EQ(said.find("Destroyed while process"), std::string::npos) << said;
  EXPECT_EQ(ReadAll(Args()), "1\n" + file.string() + "\n");
  Release();
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir_ / "opener" / "ended"); }, 60000)) << "the opener was ended";
}

TEST(DownloadOpenerAtTheEnd, Helper) {
  const char* file = std::getenv("QV_OPEN_AT_THE_END");
  if (!file) GTEST_SKIP() << "run by TheOpenerOutlivesTheProgram";
  const fs::path started = std::getenv("QV_OPENER_STARTED");
  ShellRun(file, qApp, [] { ADD_FAILURE() << "the opener failed"; });
  ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, 60000));
  EXPECT_EQ(RunningOpeners(), 1);
}

// Pictures of the window during and after a download, for looking at:
// QV_SCREENSHOT_DIR=<folder> with a real display (Xvfb and a window manager).
TEST_F(DownloadWindowTest, Screenshots) {
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  if (!out) GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the pictures";
  Open();
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=0.5", kBook + "*.html"));
  ASSERT_TRUE(LocalSites::Get().AddFault("reset", kBook + "6.html"));
  Choose("反选");
  SelectRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
  Choose("选中全选");
  SelectRows({3});
  In<QLineEdit>("编辑框_下载线程数")->setText("3");
  // A folder GBK cannot name, and nothing that can open the file.
  fs::create_directories(dir_ / "한글 책");
  const fs::path file = dir_ / "한글 책" / U("潮声二十五夜.vmk").toStdString();
  SetPath(file);
  FakeOpener("exit 4");
  auto shoot = [&](const char* name) {
    QTest::qWait(300);
    dw_->grab().save(QString::fromUtf8(out) + "/" + name + "_window.png");
    if (QScreen* screen = QGuiApplication::primaryScreen())
      screen->grabWindow(0).save(QString::fromUtf8(out) + "/" + name + "_screen.png");
  };
  shoot("download_loaded");
  BoxAnswer done;
  WhenReady([] { return ModalBox("DownloadDoneBox"); }, [&] {
    shoot("download_question");
    done.seen = true;
    ModalBox("DownloadDoneBox")->button(QMessageBox::Yes)->click();
  });
  ClickStart();
  QTest::qWait(1700);
  shoot("download_running");
  WhenReady([] { return ModalBox("CloseDownloadBox"); }, [&] {
    shoot("download_close_question");
    ModalBox("CloseDownloadBox")->button(QMessageBox::Cancel)->click();
  });
  QTest::mouseClick(In<FlatButton>("关闭按钮"), Qt::LeftButton);
  shoot("download_after_close_question");
  ASSERT_TRUE(WaitFor([&] { return done.seen; }, 60000));
  Settle();
  ASSERT_TRUE(OpenersEnded());
  shoot("download_open_failed");

  // Every ticked chapter failing.
  ASSERT_TRUE(LocalSites::Get().AddFault("503", kBook + "*.html"));
  SetPath(dir_ / "한글 책" / "none.vmk");
  ClickStart();
  ASSERT_TRUE(WaitFor([] { return !DownloadThread; }, 60000));
  Settle();
  shoot("download_nothing_arrived");
}

TEST(DownloadTexts, ProgressLine) {
  struct Case {
    int done, selected, failed;
    const char* text;
  } cases[] = {
      {3, 10, 0, "正在下载书籍..   下载进度: 3/10 (30%)"},
      {3, 10, 1, "正在下载书籍..   下载进度: 3/10 (30%) 失败：1"},
      {1, 8, 0, "正在下载书籍..   下载进度: 1/8 (12.5%)"},
      {1, 3, 2, "正在下载书籍..   下载进度: 1/3 (33.33%) 失败：2"},
      {2, 3, 0, "正在下载书籍..   下载进度: 2/3 (66.67%)"},
      {1, 200000, 0, "正在下载书籍..   下载进度: 1/200000 (0%)"},  // 0.0005 to two places
      {0, 0, 0, "正在下载书籍..   下载进度: 0/0 (0%)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::GbkToUtf8(DownloadProgressText(c.done, c.selected, c.failed)), c.text);
}

TEST(DownloadTexts, FileNamesAndAddresses) {
  struct Name {
    const char* book;
    const char* file;
  } names[] = {
      {"潮声二十五夜", "潮声二十五夜"}, {"../../etc/passwd", ".._.._etc_passwd"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"}, {"tab\there\n", "tab_here_"},
      {"", "book"}, {"..", "book"}, {"  名 ", "  名"},
      // Trail bytes that look like "\\" (筡, B9 5C) and "|" (瑋, AC 7C) are part of
      // their characters.
      {"筡瑋|", "筡瑋_"},
  };
  for (const Name& n : names)
    EXPECT_EQ(platform::GbkToUtf8(SafeFileName(G(n.book))), n.file) << n.book;
  // Bytes the codec reads as characters of their own: a stray lead byte
  // (the "/" behind it is no trail byte and must not come along), 0xFF, NUL
  // and a lead byte at the end; the euro sign 0x80 is a character and stays.
  struct Raw {
    std::string book, file;
  } raws[] = {
      {G("坏") + "\x81/..\x81/etc", G("坏") + "__..__etc"},
      {std::string("a\0b", 3), "a_b"},
      {"\xFF" "x", "_x"},
      {"\x80" "5", "\x80" "5"},
      {G("书") + "\xB5", G("书") + "_"},
  };
  for (const Raw& r : raws) EXPECT_EQ(SafeFileName(r.book), r.file) << platform::GbkToUtf8(r.book);

  std::vector<QUrl> opened;
  auto saved = OpenUrlExternally;
  OpenUrlExternally = [&](const QUrl& u) {
    opened.push_back(u);
    return true;
  };
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "/bin/sh", "", "ftp://x.example/",
                              "https://"})
    EXPECT_FALSE(ShellOpen(refused)) << refused;
  EXPECT_TRUE(ShellOpen("HTTPS://read.ashgrove.example/3_3006/1.html"));
  EXPECT_TRUE(ShellOpen("http://www.tanglebrook.example/book/1006/2.html"));
  EXPECT_EQ(opened.size(), 2u);
  OpenUrlExternally = saved;
}

}  // namespace
