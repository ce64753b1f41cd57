// The whole reader, end to end, as a reader uses it: one program directory
// made fresh, the three shipped plug-ins and the local sites; the program
// runs its own start and exit routine twice (book.dat written at the end of
// the first run and read at the start of the second).
//
// The same road is built twice: offscreen, driven by Qt's synthetic events
// (app_reader_road_test), and on a private Xvfb with openbox and xcompmgr,
// driven by real X input through xdotool, with a screenshot of each window
// on the way (app_reader_road_x11_test, QV_ROAD_X11).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QScreen>

#include "app/reading_window.h"
#include "app/shelf_canvas.h"
#include "books/bookshelf.h"
#include "sites_window_support.h"
#include "../books/vmk_reader.h"
#ifdef QV_ROAD_X11
#include "../x11_desktop.h"
#endif

namespace {

// How the reader's hands reach the windows: synthetic Qt events offscreen,
// the X server's own input under Xvfb.
class Hands {
 public:
  virtual ~Hands() = default;
  virtual void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) = 0;
  virtual void DoubleClick(QWidget* w, QPoint at) = 0;
  // Presses the left button at `from`, moves by `by` and lets go.
  virtual void Drag(QWidget* w, QPoint from, QPoint by) = 0;
  // Types text into the widget that has the focus after a click on `w`.
  virtual void Type(QWidget* w, const QString& text) = 0;
  // Presses each key in turn, quickly (well inside the 300 ms of the
  // double-press rule).
  virtual void Keys(QWidget* w, const std::vector<Qt::Key>& keys) = 0;
  // Chooses item `index` of a combo box with the keyboard.
  virtual void ChooseItem(QComboBox* combo, int index) = 0;
  // Saves a picture of the screen; offscreen there is no screen.
  virtual void Shot(const char*) {}
  // Returns once a window just opened stands where the reader sees it and
  // can take input.
  virtual bool OnScreen(QWidget*) { return true; }

  void Click(QWidget* w) { Click(w, w->rect().center()); }
};

class QtHands : public Hands {
 public:
  void Click(QWidget* w, QPoint at, Qt::MouseButton button) override {
    QTest::mouseClick(w, button, {}, at);
  }
  void DoubleClick(QWidget* w, QPoint at) override {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
  }
  void Drag(QWidget* w, QPoint from, QPoint by) override {
    QTest::mouseMove(w, from);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // The widget may move with the window it sizes: aim at screen points.
    const QPoint start = w->mapToGlobal(from);
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(w, w->mapFromGlobal(start + by * i / 5));
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(start + by));
  }
  void Type(QWidget* w, const QString& text) override {
    QTest::mouseClick(w, Qt::LeftButton);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    for (QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(target, c.toLatin1());
      } else {
        // Chinese comes from an input method as committed text.
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(target, &commit);
      }
    }
  }
  void Keys(QWidget* w, const std::vector<Qt::Key>& keys) override {
    for (Qt::Key k : keys) QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, k);
  }
  void ChooseItem(QComboBox* combo, int index) override {
    combo->setFocus();
    while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
  }
};

#ifdef QV_ROAD_X11
// The X session comes up before the first test and the QApplication with it.
[[maybe_unused]] X11Desktop& kDesktop = X11Desktop::Get({.tools = {"xdotool"}});

class XHands : public Hands {
 public:
  explicit XHands(fs::path shots) : shots_(std::move(shots)) {}
  void Click(QWidget* w, QPoint at, Qt::MouseButton button) override {
    MoveTo(w, at);
    Xdotool({"click", button == Qt::RightButton ? "3" : "1"});
  }
  void DoubleClick(QWidget* w, QPoint at) override {
    MoveTo(w, at);
    Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  }
  void Drag(QWidget* w, QPoint from, QPoint by) override {
    MoveTo(w, from);
    Xdotool({"mousedown", "1"});
    const QPoint start = X11Desktop::Get().ScreenPoint(w, from);
    for (int i = 1; i <= 5; ++i) MoveToScreen(start + by * i / 5);
    Xdotool({"mouseup", "1"});
  }
  void Type(QWidget* w, const QString& text) override {
    // Keys go where the X input focus is: type only once the click has
    // brought it to the box's window (a window just shown may not have it
    // yet on a busy machine).
    Click(w, w->rect().center(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([w] { return w->hasFocus() && w->window()->isActiveWindow(); }, 30000))
        << "no input focus for " << w->objectName().toStdString();
    bool ascii = true;
    for (QChar c : text) ascii &= c.unicode() < 0x80;
    if (ascii) {
      Xdotool({"type", "--delay", "20", "--", text});
      return;
    }
    // Chinese is pasted, as from an input method's window: xdotool would
    // map a spare key code to each character, and a busy program reads the
    // mapping only after xdotool has moved on to the next one.
    QGuiApplication::clipboard()->setText(text);
    Xdotool({"key", "ctrl+v"});
  }
  void Keys(QWidget*, const std::vector<Qt::Key>& keys) override {
    QStringList args = {"key", "--delay", "40"};
    for (Qt::Key k : keys) args << KeyName(k);
    Xdotool(args);
  }
  void ChooseItem(QComboBox* combo, int index) override {
    Click(combo, combo->rect().center(), Qt::LeftButton);  // opens the list
    // Once the list is the active popup, Qt hands it every key.
    ASSERT_TRUE(WaitFor([combo] {
      QWidget* popup = QApplication::activePopupWidget();
      return popup && combo->view()->isVisible() && popup->isAncestorOf(combo->view());
    }, 30000));
    std::vector<Qt::Key> keys;
    for (int i = combo->currentIndex(); i < index; ++i) keys.push_back(Qt::Key_Down);
    keys.push_back(Qt::Key_Return);
    Keys(combo, keys);
  }
  bool OnScreen(QWidget* window) override {
    // Mapped and placed by the window manager, on top: until then a click
    // meant for it lands on the window beneath.
    double share = 0;
    const bool shown = WaitFor([&] { return (share = X11Desktop::Get().ShownShare(window)) > 0.9; }, 30000);
    EXPECT_TRUE(shown) << window->objectName().toStdString() << " shown " << share;
    return shown;
  }
  void Shot(const char* name) override {
    QTest::qWait(400);  // the window manager and the compositor catch up
    const fs::path out = shots_ / (std::string(name) + ".png");
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(out.string())))
        << out;
  }

 private:
  static QString KeyName(Qt::Key k) {
    switch (k) {
      case Qt::Key_Right: return "Right";
      case Qt::Key_Left: return "Left";
      case Qt::Key_Down: return "Down";
      case Qt::Key_Up: return "Up";
      case Qt::Key_Return: return "Return";
      default: ADD_FAILURE() << "no X name for key " << k; return "space";
    }
  }
  void MoveTo(QWidget* w, QPoint at) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w->window())) << w->objectName().toStdString();
    MoveToScreen(X11Desktop::Get().ScreenPoint(w, at));
  }
  void MoveToScreen(QPoint p) {
    // --sync waits for the pointer to move, which it never does when it is
    // there already.
    if (p == pointer_) return;
    Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    pointer_ = p;
  }
  // Runs xdotool with the message loop going: the program takes the input
  // (and any new key mapping) while xdotool sends it.
  void Xdotool(const QStringList& args) {
    QProcess xdotool;
    xdotool.start("xdotool", args);
    EXPECT_TRUE(WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 30000))
        << args.join(' ').toStdString();
    EXPECT_EQ(xdotool.exitCode(), 0) << args.join(' ').toStdString();
    QTest::qWait(150);  // what the X server delivered reaches the widgets
  }
  fs::path shots_;
  QPoint pointer_{-1, -1};
};
#endif

// The road. Every step waits for what a reader would wait for (a list, a
// chapter, a status text) with the message loop running.
class ReaderRoadTest : public SitesWindowTest {
 protected:
  void SetUp() override {
#ifdef QV_ROAD_X11
    if (!X11Desktop::Get().Ready()) GTEST_SKIP() << X11Desktop::Get().WhyNot();
    shots_ = fs::path(QV_TEST_OUTPUT) / "reader_road";
    fs::remove_all(shots_);
    fs::create_directories(shots_);
    std::printf("screenshots of the road: %s\n", shots_.string().c_str());
    hands_ = std::make_unique<XHands>(shots_);
#else
    hands_ = std::make_unique<QtHands>();
#endif
    SitesWindowTest::SetUp();
  }

  // Runs the program's start, message loop and exit routine with `road`
  // walked from inside the loop; a failed step ends the program.
  int RunWith(const std::function<void()>& road) {
    // Polled from the loop: the start routine itself runs the message loop
    // while the plug-ins load, before the window shows.
    WhenReady([] { return MainWindowInstance && MainWindowInstance->isVisible(); }, [this, road] {
      window_ = MainWindowInstance.data();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
      road();
      if (HasFailure() && !ProgramEnding()) QuitProgram(1);
    });
    return RunProgram();
  }

  // --- the main window ---
  template <typename T>
  T* In(QWidget* root, const char* name) {
    return FindIn<T>(root, name);
  }
  void Press(QWidget* w) { hands_->Click(w); }
  void SettleOn(const std::function<bool()>& done) {
    ASSERT_TRUE(WaitFor([&] { return done() && RunningWorkerCount() == 0; }, 30000));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // The text arrives in the widget (input through the X server is not
  // there the moment xdotool returns).
  void TypeInto(QLineEdit* box, const QString& text) {
    box->clear();
    hands_->Type(box, text);
    ASSERT_TRUE(WaitFor([&] { return box->text() == text; })) << box->text().toStdString();
  }
  void Search(const QString& keyword) {
    TypeInto(SearchBox(), keyword);
    // Settled once the site has been asked and the answer is shown.
    const size_t mark = LocalSites::Get().LogMark();
    hands_->Keys(SearchBox(), {Qt::Key_Return});
    ASSERT_TRUE(WaitFor([mark] { return !LocalSites::Get().GetsSince(mark).empty(); }));
    SettleOn([this] { return Status().startsWith(U(" 当前页数")); });
  }
  void ChooseRow(int row) {
    QTreeWidgetItem* item = List()->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    const QString name = item->text(0);
    hands_->Click(List()->viewport(), List()->visualItemRect(item).center());
    SettleOn([&] { return Find<QLineEdit>("编辑框_书名")->text() == name; });
  }
  // Presses the page switch until page `kind` shows.
  void ShowPage(int kind) {
    for (int i = 0; i < 3 && MainPageKind != kind; ++i) {
      const int before = MainPageKind;
      Press(Button("切换按钮"));
      ASSERT_TRUE(WaitFor([before] { return MainPageKind != before; }));
    }
    ASSERT_EQ(MainPageKind, kind);
  }
  // The close button and OK in the exit question.
  void EndProgram() {
    BoxAnswer answer;
    AnswerNextBox(QMessageBox::Ok, &answer);
    Press(Button("关闭按钮"));
    ASSERT_TRUE(WaitFor([&] { return answer.seen; }));
    EXPECT_EQ(answer.title, U("关闭"));
  }

  // --- the reading window ---
  ReadingWindow* Reading() { return qobject_cast<ReadingWindow*>(ReadingWindowInstance.data()); }
  QString ReadingStatus() { return In<QLabel>(Reading(), "标签_状态")->text(); }
  ReadingBox* Box() { return In<ReadingBox>(Reading(), "阅读框"); }
  QTreeWidget* Chapters() { return In<QTreeWidget>(Reading(), "超级列表框"); }
  // Waits for chapter `title` to be shown.
  void WaitForChapter(const QString& title) {
    ASSERT_TRUE(WaitFor([&] { return Reading() && ReadingStatus() == U(" 章节 ") + title + U(" 加载完成"); },
                        30000))
        << (Reading() ? ReadingStatus().toStdString() : "no reading window");
    SettleOn([] { return true; });
  }
  void ChooseMenuItem(const char* item) {
    hands_->Click(Box()->viewport(), QPoint(60, 60), Qt::RightButton);
    QMenu* menu = Reading()->ReadingMenu();
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
    QAction* action = Reading()->MenuAction(item);
    ASSERT_NE(action, nullptr) << item;
    hands_->Click(menu, menu->actionGeometry(action).center());
    ASSERT_TRUE(WaitFor([menu] { return !menu->isVisible(); }));
  }
  void CloseReading() {
    Press(In<QWidget>(Reading(), "关闭按钮"));
    ASSERT_TRUE(WaitFor([] { return ReadingWindowInstance.isNull(); }));
  }

  // The modal window that is open now (not a message box), once it shows.
  QWidget* ModalWindow(const char* objectName) {
    QWidget* found = nullptr;
    WaitFor([&] {
      QWidget* m = QApplication::activeModalWidget();
      if (m && m->objectName() == U(objectName) && m->isVisible()) found = m;
      return found != nullptr;
    });
    EXPECT_NE(found, nullptr) << objectName;
    return found && hands_->OnScreen(found) ? found : nullptr;
  }

  // --- the download window ---
  // Downloads every chapter ticked in `dl` to `file` in the format whose
  // option button is `option`.
  void Download(QWidget* dl, const fs::path& file, const char* option, const char* during) {
    TypeInto(In<QLineEdit>(dl, "编辑框_保存路径"), QString::fromStdString(file.string()));
    auto* chosen = In<QAbstractButton>(dl, option);
    Press(chosen);
    ASSERT_TRUE(WaitFor([chosen] { return chosen->isChecked(); }));
    BoxAnswer done;
    AnswerNextBox(QMessageBox::No, &done);
    Press(In<QWidget>(dl, "超级按钮_开始下载"));
    auto* status = In<QLabel>(dl, "标签_状态");
    if (during) {
      ASSERT_TRUE(WaitFor([&] { return status->text().contains(U("下载进度")); }, 30000)) << status->text().toStdString();
      hands_->Shot(during);
    }
    ASSERT_TRUE(WaitFor([&] { return done.seen; }, 60000)) << status->text().toStdString();
    EXPECT_EQ(done.title, U("下载完成"));
    EXPECT_EQ(status->text(), U(" 保存文件完成  保存路径为: ") + QString::fromStdString(file.string()));
  }

  std::unique_ptr<Hands> hands_;
  fs::path shots_;
};

TEST_F(ReaderRoadTest, SearchReadKeepDownloadAndChangeTheEngine) {
  LocalSites& sites = LocalSites::Get();
  const fs::path txt = dir_ / "books" / "山海旧梦.txt";
  const fs::path vmk = dir_ / "books" / "山海旧梦.vmk";
  fs::create_directories(dir_ / "books");

  // What the first run leaves for the second.
  QString bookName, bookUrl, secondTitle, lastTitle;
  int savedPosition = 0;

  // First run: find a book, read it online, keep it.
  const int firstRun = RunWith([&] {
    ASSERT_FALSE(fs::exists(dir_ / "config.ini"));  // a fresh program directory: the smart search
    Search(U("旅人"));
    ASSERT_GE(List()->topLevelItemCount(), 1);
    ChooseRow(0);
    bookName = Column(0)[0];
    bookUrl = Column(6)[0];
    EXPECT_EQ(Find<QLineEdit>("编辑框_书名")->text(), bookName);
    EXPECT_FALSE(Find<QLabel>("图片框_封面")->pixmap().isNull()) << "the cover shows";
    hands_->Shot("1_main_search_details");

    Press(Button("超级按钮_在线观看"));
    ASSERT_TRUE(WaitFor([this] { return Reading() && Chapters()->topLevelItemCount() >= 2; }, 30000));
    const int chapterCount = Chapters()->topLevelItemCount();
    const QString firstTitle = Chapters()->topLevelItem(0)->text(1);
    secondTitle = Chapters()->topLevelItem(1)->text(1);
    lastTitle = Chapters()->topLevelItem(chapterCount - 1)->text(1);
    WaitForChapter(firstTitle);
    EXPECT_EQ(Reading()->windowTitle(), bookName + U(" - Quirevale"));

    // A smaller window (by its bottom-right corner), so that the chapter
    // is longer than the box.
    auto* status = In<QLabel>(Reading(), "标签_状态");
    const QSize before = Reading()->size();
    const QSize smaller = before - QSize(150, 250);
    ASSERT_GE(smaller.height(), kReadingMinHeight);
    hands_->Drag(status, QPoint(status->width() - 2, status->height() - 2), QPoint(-150, -250));
    ASSERT_TRUE(WaitFor([&] { return Reading()->size() == smaller; }))
        << Reading()->width() << "x" << Reading()->height();
    // One Right does nothing; the second within 300 ms goes on.
    hands_->Click(Box()->viewport(), QPoint(60, 60));
    hands_->Keys(Box(), {Qt::Key_Right});
    QTest::qWait(400);
    EXPECT_EQ(ReadingChapter, 1);
    hands_->Keys(Box(), {Qt::Key_Right, Qt::Key_Right});
    WaitForChapter(secondTitle);
    EXPECT_EQ(ReadingChapter, 2);
    EXPECT_EQ(Chapters()->currentIndex().row(), 1);
    // A few lines down: the saved line is not the chapter's first.
    hands_->Click(Box()->viewport(), QPoint(60, 60));
    hands_->Keys(Box(), {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down});
    EXPECT_TRUE(WaitFor([this] { return Box()->verticalScrollBar()->value() == 6; }))
        << "two lines a press";
    savedPosition = Box()->FirstVisibleLineIndex();
    EXPECT_GT(savedPosition, 0) << "the chapter is longer than the box";

    ChooseMenuItem("收藏");
    EXPECT_TRUE(Shelf->FavouritesContain(ToGbk(bookUrl)));
    hands_->Shot("2_reading_window");
    CloseReading();

    ShowPage(2);
    hands_->Shot("3_main_favourites");
    ShowPage(3);
    EXPECT_TRUE(Shelf->HistoryContains(ToGbk(bookUrl)));
    hands_->Shot("4_main_history");
    ShowPage(1);
    EndProgram();
  });
  ASSERT_EQ(firstRun, 0);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(fs::exists(dir_ / "book.dat"));

  // Second run: the shelf comes back from book.dat and the site.
  const size_t startMark = sites.LogMark();
  const int secondRun = RunWith([&] {
    bool walked = false;
    SettleOn([] { return true; });
    ShowPage(2);
    const std::vector<ShelfEntry> favourites = Shelf->Favourites();
    ASSERT_EQ(favourites.size(), 1u);
    const ShelfEntry& kept = favourites[0];
    EXPECT_EQ(FromGbk(kept.Name), bookName);
    EXPECT_EQ(FromGbk(kept.Url), bookUrl);
    EXPECT_EQ(FromGbk(kept.ReadToChapter), secondTitle);
    EXPECT_EQ(kept.ChapterIndex, 2);
    EXPECT_EQ(kept.ScrollPosition, savedPosition);
    EXPECT_FALSE(kept.Cover.empty()) << "the thumbnail came back from book.dat";
    // The refresh at start asked the site again and took its latest chapter.
    EXPECT_EQ(kept.Update, UpdateState::Answered);
    EXPECT_EQ(FromGbk(kept.LatestChapter), lastTitle);
    bool refreshed = false;
    for (const std::string& get : sites.GetsSince(startMark))
      refreshed |= get.rfind(bookUrl.toStdString(), 0) == 0;
    EXPECT_TRUE(refreshed) << "no request for " << bookUrl.toStdString();
    // The row as drawn: the thumbnail is a picture, not the bare row.
    auto* canvas = Find<ShelfCanvas>("画板_书架");
    const QImage row = canvas->grab(QRect(0, 0, ShelfCanvasWidth, FavouriteRowHeight)).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < row.height(); ++y)
      for (int x = 0; x < 130; ++x) colours.insert(row.pixel(x, y));
    EXPECT_GT(colours.size(), 40) << "the thumbnail is drawn";
    hands_->Shot("5_main_favourites_after_restart");

    // A double click reopens chapter 2 at its saved line.
    hands_->DoubleClick(canvas, QPoint(300, FavouriteRowHeight / 2));
    ASSERT_TRUE(WaitFor([this] { return Reading() != nullptr; }));
    WaitForChapter(secondTitle);
    EXPECT_EQ(Chapters()->currentIndex().row(), 1);
    EXPECT_EQ(Box()->FirstVisibleLineIndex(), savedPosition);
    CloseReading();

    ShowPage(1);
    // Twenty chapters as TXT and as VMK, from the download button: of
    // another book, as no 旅人 book of the sample library has twenty.
    Search(U("山海旧梦"));
    ChooseRow(0);
    ASSERT_EQ(Find<QLineEdit>("编辑框_书名")->text(), U("山海旧梦"));
    // The chapters come slowly enough to see the download going.
    ASSERT_TRUE(sites.AddFault("slow=0.6", "https://*"));
    WhenReady([] { return QApplication::activeModalWidget() != nullptr; }, [&] {
      QWidget* dl = ModalWindow("DownloadWindow");
      if (!dl) return;
      auto* status = In<QLabel>(dl, "标签_状态");
      if (!WaitFor([&] { return status->text() == U(" 加载章节列表完毕，共 20 章.."); }, 30000)) {
        ADD_FAILURE() << status->text().toStdString();
      } else {
        Download(dl, txt, "超级按钮_选项_txt", "6_download_during");
        hands_->Shot("7_download_after");
        Download(dl, vmk, "超级按钮_选项_vmk", nullptr);
      }
      Press(In<QWidget>(dl, "关闭按钮"));
      walked = true;
    });
    Press(Button("超级按钮_下载书籍"));
    // The walk runs from the message loop inside whichever wait is running
    // and may outlast that wait's time: the window's end gets its own wait.
    ASSERT_TRUE(WaitFor([&] { return walked; }));
    ASSERT_TRUE(WaitFor([] { return DownloadWindowInstance.isNull(); }));
    ASSERT_TRUE(sites.Clear());

    // The about window: Tanglebrook from now on.
    walked = false;
    WhenReady([] { return QApplication::activeModalWidget() != nullptr; }, [&] {
      QWidget* about = ModalWindow("AboutWindow");
      if (!about) return;
      auto* combo = In<QComboBox>(about, "组合框1");
      hands_->ChooseItem(combo, 3);
      EXPECT_TRUE(WaitFor([combo] { return combo->currentIndex() == 3; }));
      EXPECT_EQ(combo->currentText(), U("Tanglebrook(V1.2.0)"));
      hands_->Shot("8_about_window");
      Press(In<QWidget>(about, "关闭按钮"));
      walked = true;
    });
    Press(Button("关于按钮"));
    ASSERT_TRUE(WaitFor([&] { return walked && QApplication::activeModalWidget() == nullptr; }));
    const size_t mark = sites.LogMark();
    Search(U("旅人"));
    ASSERT_GE(List()->topLevelItemCount(), 1);
    for (const QString& url : Column(6)) EXPECT_TRUE(url.startsWith(U("https://www.tanglebrook.example/"))) << url.toStdString();
    const std::vector<std::string> gets = sites.GetsSince(mark);
    ASSERT_FALSE(gets.empty());
    for (const std::string& line : gets)
      EXPECT_EQ(line.rfind("https://www.tanglebrook.example/", 0), 0u) << line;
    hands_->Shot("9_main_tanglebrook_results");
    EndProgram();
  });
  ASSERT_EQ(secondRun, 0);
  ASSERT_FALSE(HasFailure());

  // The two files hold the same twenty chapters.
  const std::string text = ReadAll(txt);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind(Gbk("书籍信息\r\n书名：山海旧梦\r\n作者：苏明远\r\n"), 0), 0u);
  EXPECT_NE(text.find(Gbk("章节数量：20\r\n\r\n\r\n")), std::string::npos);
  VmkReader r(ReadAll(vmk));
  EXPECT_EQ(r.Raw(3), "VMK");
  r.Raw(8 + 4);
  EXPECT_EQ(r.Field(), Gbk("山海旧梦"));
  EXPECT_EQ(r.Field(), Gbk("苏明远"));
  r.Field();
  r.F64();
  r.Field();
  EXPECT_FALSE(r.Field().empty()) << "the cover";
  ASSERT_EQ(r.U32(), 20u);
  size_t at = text.find(Gbk("章节数量：20\r\n\r\n\r\n")) + Gbk("章节数量：20\r\n\r\n\r\n").size();
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.U32(), 1u);
    const std::string title = r.Field(), content = r.Field();
    EXPECT_EQ(title.rfind(Gbk("第") + std::to_string(i) + Gbk("章 "), 0), 0u);
    EXPECT_FALSE(content.empty());
    const std::string part = title + "\r\n\r\n" + content + (i < 20 ? "\r\n\r\n\r\n" : "");
    EXPECT_EQ(text.compare(at, part.size(), part), 0) << "the text file has the same chapter";
    at += part.size();
  }
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(at, text.size());
}

}  // namespace
