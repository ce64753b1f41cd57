// The main window: its frame and title bar, the search page's controls,
// the search worker with its result list and paging, the status line and
// the window's close. The page switch, the shelf page and the chosen
// result's details are in main_window_shelf.cpp.
#include "app/main_window.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWindow>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/icons.h"
#include "app/program.h"
#include "app/shelf_canvas.h"
#include "app/workers.h"
#include "host/plugin_manager.h"
#include "kit/window_shadow.h"
#include "kit/window_utils.h"

namespace {

// Colours are written with red in the lowest byte, so 255 is pure red and 0xDEFACD means red CD,
// green FA, blue DE.
constexpr int32_t kRed = 255;
constexpr int32_t kBlack = 0;
constexpr int32_t kGrey = 0x606060;
// Besides being a colour this is a marker: HookMainEditBoxes finds the copy-only boxes by this
// background, so a box created with it also takes on their key handling.
constexpr int32_t kDetailBoxColour = 0xDEFACD;
constexpr int32_t kWhite = 0xFFFFFF;

// The leading decimal integer of a text, 0 when there is none; saturates
// instead of overflowing.
long long LeadingNumber(const QString& text) {
  // A sign or a space in front ends the loop at once and gives 0, while "12ab" gives 12. The check
  // inside the loop keeps n at or below INT_MAX before each multiplication, so the 64-bit product
  // cannot overflow.
  long long n = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c.unicode() - u'0');
    if (n > INT_MAX) return INT_MAX;
  }
  return n;
}

// Answering true from an event filter stops the event, so the watched widget never sees the
// request for a menu; every other event passes.
class NoContextMenuFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::ContextMenu; }
};

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int w, int h,
                    int32_t background) {
  QLineEdit* e = MakeControl<QLineEdit>(parent, name, x, y, w, h);
  e->setFrame(false);
  SetBackgroundColour(e, background);
  return e;
}

}  // namespace

void SubclassNoContextMenu(QWidget* editBox) {
  // The filter is a child of the box, so Qt deletes the two together and nobody has to keep the
  // pointer.
  auto* filter = new NoContextMenuFilter(editBox);
  editBox->installEventFilter(filter);
  // A multi-line box gets its mouse events, the right click included, on
  // its viewport.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(editBox))
    area->viewport()->installEventFilter(filter);
}

bool ConfirmExit(QWidget* owner) {
  return AskWithBox(owner, QMessageBox::Question, QString::fromUtf8("关闭"),
                    QString::fromUtf8("          你 确 定 要 关 闭  Quirevale  吗？             "),
                    QMessageBox::Ok | QMessageBox::Cancel, "ConfirmExitBox") == QMessageBox::Ok;
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  MakeBorderlessWindow(this, QStringLiteral("MainWindow"));
  // The height is the sum of the three bands BuildForm stacks: title bar 24, page 502, status bar
  // 24. A change to one of them has to be matched here.
  setFixedSize(635, 550);
  BuildForm();
}

MainWindow::~MainWindow() {
  // Results of a search or a details load still running have nowhere to go.
  if (SearchThread) SearchThread->RequestStop();
  if (DetailsThread) DetailsThread->RequestStop();
}

// Creates every control at fixed coordinates and connects the signals last, when all the controls
// the handlers touch exist. Texts, icons and theme colours that need the finished form follow in
// MainWindow_Created.
void MainWindow::BuildForm() {
  SetWindowBackgroundColour(this, kDetailBoxColour);

  titleBar_ = MakeControl<FrameBox>(this, "外形框_标题栏", 0, 0, 635, 24);
  titleLabel_ = MakeFilledLabel(titleBar_, "标签_标题", 1, 1, 633, 22);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  titleLabel_->setContentsMargins(18, 0, 0, 0);  // clear of the icon
  titleLabel_->installEventFilter(this);
  iconBox_ = MakeFilledLabel(titleBar_, "图片框_图标", 4, 2, 20, 20);
  iconBox_->setAlignment(Qt::AlignCenter);
  // The four buttons adjoin: 499 + 22 = 521, 521 + 68 = 589, 589 + 22 = 611, 611 + 23 = 634. That
  // leaves one pixel of the 635 for the frame's right line, so widening one button means moving
  // its neighbours.
  switchButton_ = MakeFlatButton(titleBar_, "切换按钮", 499, 1, 22, 22, "");
  switchButton_->setIconSize(QSize(22, 23));
  aboutButton_ = MakeFlatButton(titleBar_, "关于按钮", 521, 1, 68, 22, "关于&设置");
  minimiseButton_ = MakeFlatButton(titleBar_, "最小化按钮", 589, 1, 22, 22, "—", "最小化");
  closeButton_ = MakeFlatButton(titleBar_, "关闭按钮", 611, 1, 23, 22, "×", "关闭");

  // The search page and the shelf page take the same place between the
  // title bar and the status bar.
  searchPage_ = MakeControl<FrameBox>(this, "外形框_搜索", 0, 24, 635, 502);
  // The edit box sits 4 pixels inside this frame on each side (4 + 517 + 4 = 525, 4 + 20 + 4 =
  // 28). The frame, not the edit box, draws the line that changes colour with the focus.
  searchBoxFrame_ = MakeControl<FrameBox>(searchPage_, "外形框_搜索内容", 8, 8, 525, 28);
  searchBox_ = MakeEdit(searchBoxFrame_, "编辑框_搜索内容", 4, 4, 517, 20, kWhite);
  searchButton_ = MakeFlatButton(searchPage_, "超级按钮_搜索", 541, 8, 86, 28, "搜 索");

  resultFrame_ = MakeControl<FrameBox>(searchPage_, "外形框_搜索结果", 8, 44, 619, 238);
  resultList_ = MakeControl<QTreeWidget>(resultFrame_, "超级列表框_搜索结果", 1, 1, 617, 236);
  resultList_->setFrameShape(QFrame::NoFrame);
  resultList_->setRootIsDecorated(false);
  resultList_->setUniformRowHeights(true);
  resultList_->setAllColumnsShowFocus(true);
  resultList_->setSelectionMode(QAbstractItemView::SingleSelection);
  resultList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  resultList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The visible columns are wider than the list: the user scrolls to them.
  resultList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  {
    // The order of the titles must stay that of the columns array in ShowSearchResults, which
    // fills the cells by the same index.
    static const char* const titles[] = {"  书  籍  名  称", "类  型", "作  者", " 简 介",
                                         "更新时间",         "最后章节", "书籍链接", "封面链接"};
    // The first five widths add up to 630 against a list 617 wide, hence the scroll bar. The last
    // three columns are hidden by a width of 0 but still carry their text in each row.
    static const int widths[] = {160, 80, 80, 210, 100, 0, 0, 0};
    QStringList labels;
    for (const char* t : titles) labels << QString::fromUtf8(t);
    resultList_->setHeaderLabels(labels);
    // Both this and the minimum size of 0 below serve the hidden columns: a stretched last section
    // would grow into free space, and a larger minimum would keep a zero width from being taken.
    resultList_->header()->setStretchLastSection(false);
    resultList_->header()->setMinimumSectionSize(0);
    resultList_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < 8; ++i) resultList_->setColumnWidth(i, widths[i]);
  }
  resultList_->installEventFilter(this);

  prevButton_ = MakeFlatButton(searchPage_, "超级按钮_上一页", 8, 288, 80, 26, "上一页");
  nextButton_ = MakeFlatButton(searchPage_, "超级按钮_下一页", 94, 288, 80, 26, "下一页");
  // Paging stays off until ShowSearchResults has a page count to check against.
  prevButton_->setEnabled(false);
  nextButton_->setEnabled(false);
  jumpFrame_ = MakeControl<FrameBox>(searchPage_, "外形框_跳转页数", 467, 288, 160, 26);
  pageBox_ = MakeEdit(jumpFrame_, "编辑框_跳转页数", 4, 3, 92, 20, kWhite);
  pageBox_->setEnabled(false);
  jumpButton_ = MakeFlatButton(jumpFrame_, "超级按钮_跳转", 100, 2, 58, 22, "跳转");
  jumpButton_->setEnabled(false);

  coverFrame_ = MakeControl<FrameBox>(searchPage_, "外形框_封面", 8, 320, 128, 174);
  coverBox_ = MakeFilledLabel(coverFrame_, "图片框_封面", 1, 1, 126, 172);
  coverBox_->setAlignment(Qt::AlignCenter);
  const QString pickFirst = QString::fromUtf8("请先选择书籍");
  bookNameBox_ = MakeEdit(searchPage_, "编辑框_书名", 146, 320, 481, 26, kDetailBoxColour);
  {
    QFont bold = bookNameBox_->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    bookNameBox_->setFont(bold);
  }
  authorLabel_ = MakeFilledLabel(searchPage_, "标签_作者", 146, 352, 40, 22, "作 者：");
  authorBox_ = MakeEdit(searchPage_, "编辑框_作者", 186, 352, 180, 22, kDetailBoxColour);
  typeLabel_ = MakeFilledLabel(searchPage_, "标签_类型", 376, 352, 40, 22, "类 型：");
  typeBox_ = MakeEdit(searchPage_, "编辑框_类型", 416, 352, 211, 22, kDetailBoxColour);
  updatedLabel_ = MakeFilledLabel(searchPage_, "标签_最后更新", 146, 378, 64, 22, "最后更新：");
  updatedBox_ = MakeEdit(searchPage_, "编辑框_最后更新", 210, 378, 417, 22, kDetailBoxColour);
  introBox_ = MakeControl<QPlainTextEdit>(searchPage_, "编辑框_简介", 146, 404, 481, 58);
  introBox_->setFrameShape(QFrame::NoFrame);
  SetBackgroundColour(introBox_, kDetailBoxColour);
  for (QLineEdit* box : {bookNameBox_, authorBox_, typeBox_, updatedBox_}) {
    box->setText(pickFirst);
    box->setReadOnly(true);
    box->setCursorPosition(0);
  }
  introBox_->setReadOnly(true);
  downloadButton_ = MakeFlatButton(searchPage_, "超级按钮_下载书籍", 401, 468, 110, 26, "下 载 书 籍");
  readOnlineButton_ = MakeFlatButton(searchPage_, "超级按钮_在线观看", 517, 468, 110, 26, "在 线 观 看");
  downloadButton_->setEnabled(false);
  readOnlineButton_->setEnabled(false);

  // Lies exactly over the search page, so one of the two has to be hidden at any time; the form
  // starts with the search page showing.
  shelfPage_ = MakeControl<FrameBox>(this, "外形框_书架", 0, 24, 635, 502);
  shelfViewport_ = MakeControl<FrameBox>(shelfPage_, "外形框_书架_套", 2, 0, 615, 502);
  shelfCanvas_ = MakeControl<ShelfCanvas>(shelfViewport_, "画板_书架", 1, 0, 613, 502);
  shelfScrollBar_ = MakeControl<QScrollBar>(shelfPage_, "纵向滚动条_书架", 617, 0, 17, 502);
  shelfScrollBar_->setOrientation(Qt::Vertical);
  shelfScrollBar_->setRange(0, 0);
  // Without a shelf the canvas stays unbound, which is why RecolourShelfRows tests BoundShelf
  // before using it.
  if (Shelf) shelfCanvas_->Bind(Shelf, shelfScrollBar_);
  shelfPage_->hide();

  statusBar_ = MakeControl<FrameBox>(this, "外形框_状态条", 0, 526, 635, 24);
  statusLabel_ = MakeFilledLabel(statusBar_, "标签_状态", 1, 1, 633, 22);

  searchBox_->installEventFilter(this);
  pageBox_->installEventFilter(this);

  connect(closeButton_, &QAbstractButton::clicked, this, [this] { MainWindow_CloseButton_Clicked(); });
  connect(minimiseButton_, &QAbstractButton::clicked, this,
          [this] { MainWindow_MinimiseButton_Clicked(); });
  connect(searchButton_, &QAbstractButton::clicked, this,
          [this] { MainWindow_SearchButton_Clicked(); });
  connect(prevButton_, &QAbstractButton::clicked, this,
          [this] { MainWindow_PrevPageButton_Clicked(); });
  connect(nextButton_, &QAbstractButton::clicked, this,
          [this] { MainWindow_NextPageButton_Clicked(); });
  connect(jumpButton_, &QAbstractButton::clicked, this, [this] { MainWindow_JumpButton_Clicked(); });
  ConnectShelfAndDetails();
}

// The second half of the setup, to be run once after the constructor. The order matters: edit
// boxes are hooked before the theme is applied, and plugins are looked for before the shelf loader
// starts.
void MainWindow::MainWindow_Created() {
  SetMainWindowTitle("Quirevale");
  iconBox_->setPixmap(ProgramIconPicture());
  setWindowIcon(ProgramIcon());
  AttachWindowShadow(this, 0, 5);
  SetRoundWindowRegion(searchButton_, 8, 8);
  SetRoundWindowRegion(prevButton_, 8, 8);
  SetRoundWindowRegion(nextButton_, 8, 8);
  SetRoundWindowRegion(jumpButton_, 4, 4);
  SetRoundWindowRegion(downloadButton_, 4, 4);
  // Must come before ApplyThemeToMainWindow, which replaces the background colour by which the
  // detail boxes are recognised.
  HookMainEditBoxes();
  // What the user types first is a keyword; the window takes the focus with
  // it when it becomes active.
  searchBox_->setFocus(Qt::OtherFocusReason);
  ShowMainStatus(Gbk("欢迎使用Quirevale"), kGrey);
  ShowMainPage(1);
  ApplyThemeToMainWindow();
  // Every later change of the hue, and the settings window's closing after
  // one, reach this window through the theme's notices.
  ConnectTheme(this, [this] {
    ApplyThemeToMainWindow();
    RecolourShelfRows();
  });
  ConnectThemeSettled(this, [this] { RefreshPageColours(); });

  std::filesystem::path plugins = ProgramDirectory() / "plugins";
  // With an error code, a folder that cannot be created does not throw; start-up carries on and
  // the plugin search is still run on that path.
  std::error_code ec;
  std::filesystem::create_directories(plugins, ec);
  DiscoverPlugins(plugins.string() + "/");
  // The program may have begun to end by the time the plugin search returns; no worker is started
  // then.
  if (ProgramEnding()) return;
  StartBookshelfLoader();
}

bool MainWindow::MainWindow_CanBeClosed() { return QueryCloseMainWindow(); }

void MainWindow::MainWindow_CloseButton_Clicked() {
  if (!QueryCloseMainWindow()) return;
  // Set before close(), because closeEvent runs inside that call and would otherwise ask the same
  // question a second time.
  closeConfirmed_ = true;
  close();
}

void MainWindow::MainWindow_MinimiseButton_Clicked() { showMinimized(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The tests run from left to right, so the question is asked only when the close was not
  // confirmed earlier and the program is not already ending. This path serves closes that do not
  // come from the title bar button.
  if (closeConfirmed_ || ProgramEnding() || MainWindow_CanBeClosed()) {
    closeConfirmed_ = true;
    event->accept();
  } else {
    event->ignore();
  }
}

// Answers whether the window may really close. While a reading window is open the main window is
// merely hidden and the answer is false, with no question asked.
bool MainWindow::QueryCloseMainWindow() {
  if (ReadingWindowInstance) {
    hide();
    return false;
  }
  if (!ConfirmExit(this)) return false;
  // Reached only after OK, so cancelling the question leaves the download window open.
  if (DownloadWindowInstance) {
    QWidget* download = DownloadWindowInstance.data();
    download->close();
    download->deleteLater();
  }
  return true;
}

bool MainWindow::MainWindow_SearchBox_KeyPressed(int key, int modifiers) {
  // Plain Enter starts the search and is kept from the edit box; Enter with a modifier goes
  // through like any other key.
  if (key == kKeyEnter && modifiers == 0) {
    MainWindow_SearchButton_Clicked();
    return false;
  }
  return true;
}

void MainWindow::MainWindow_SearchBox_GotFocus() {
  // The shifts are read at the moment the focus changes. ApplyThemeToMainWindow gives this frame
  // the ordinary line colour, which then lasts until the next focus event.
  searchBoxFrame_->SetLineColour(
      ShiftColourHls(0x67E81A, Theme.HueShift, Theme.LuminanceShift, Theme.SaturationShift));
}

void MainWindow::MainWindow_SearchBox_LostFocus() {
  searchBoxFrame_->SetLineColour(
      ShiftColourHls(0xBEF59C, Theme.HueShift, Theme.LuminanceShift, Theme.SaturationShift));
}

void MainWindow::MainWindow_SearchButton_Clicked() {
  if (searchBox_->text().isEmpty()) {
    ShowMainStatus(Gbk("请先输入搜索内容"), kRed);
    return;
  }
  // A new keyword starts at its first page; the paging buttons and the status line work from this
  // shared number, so it is set before the search starts.
  SearchPage = 1;
  StartSearch(1);
}

void MainWindow::MainWindow_PrevPageButton_Clicked() {
  // Disabled first, so a second click cannot move another page back while the search runs.
  // ShowSearchResults enables it again when the page shown has one before it.
  prevButton_->setEnabled(false);
  if (SearchPage > 1) {
    --SearchPage;
    StartSearch(SearchPage);
  }
}

void MainWindow::MainWindow_NextPageButton_Clicked() {
  nextButton_->setEnabled(false);
  // On page 3 of 3 the test is 4 <= 3, so the number stays and no search starts.
  if (SearchPage + 1 <= SearchPageCount) {
    ++SearchPage;
    StartSearch(SearchPage);
  }
}

bool MainWindow::MainWindow_PageBox_KeyPressed(int key, int modifiers) {
  // The digit is judged as if typed at the end of the text: with "1" in the box and 12 pages, 2
  // gives 12 and passes, 5 gives 15 and is refused. A 0 in an empty box is refused as well.
  if (key >= '0' && key <= '9' && modifiers == 0) {
    long long n = LeadingNumber(pageBox_->text() + QChar(key));
    return n >= 1 && n <= SearchPageCount;
  }
  if (key == kKeyEnter && modifiers == 0) {
    MainWindow_JumpButton_Clicked();
    return false;
  }
  // Other keys pass unchecked, editing keys included, so the box can still hold something that is
  // no page; the jump handler checks the whole text again.
  return true;
}

void MainWindow::MainWindow_JumpButton_Clicked() {
  long long n = LeadingNumber(pageBox_->text());
  if (n >= 1 && n <= SearchPageCount) {
    // The cast loses nothing, since LeadingNumber returns at most INT_MAX.
    SearchPage = static_cast<int>(n);
    StartSearch(SearchPage);
  } else {
    ShowMainStatus(Gbk("无效页数，请重新输入.."), kRed);
    pageBox_->clear();
  }
}

void MainWindow::MainWindow_ResultList_LostFocus() {
  // Keep the chosen row in the focused colours while the reader works in
  // the other controls.
  KeepFocusedSelectionLook(resultList_);
}

bool MainWindow::MainWindow_BookNameBox_KeyPressed(int key, int modifiers) {
  // Exactly Ctrl+C goes through and everything else is swallowed, Ctrl+Shift+C too, because the
  // modifier state must equal Ctrl alone.
  return key == kKeyC && modifiers == kModCtrl;
}

void MainWindow::ShowMainStatus(const Text& text, int32_t colour) {
  ShowStatusText(statusLabel_, text, colour);
}

void MainWindow::SetMainWindowTitle(const Text& text) { SetTitleTexts(this, titleLabel_, text); }

namespace {

// The search worker's body: the request (one per site in the smart search,
// and none once stopped), then the outcome goes to the GUI thread, which
// drops it when a newer search has started meanwhile.
void RunSearch(std::stop_token stop, uint64_t generation, Text keyword, int page, int engine) {
  if (stop.stop_requested()) return;
  std::vector<SearchResult> results;
  int pageCount = 0;
  int code = Plugins.Search(engine, keyword, page, results, pageCount, stop);
  // A search stopped during the request posts nothing. The check is repeated on the GUI thread, as
  // the stop may also come while the outcome waits in the event queue.
  if (stop.stop_requested()) return;
  // The call is queued on the application object rather than the window, because the window may be
  // gone by the time it runs. Widgets may be touched only on the GUI thread, so the worker itself
  // leaves them alone.
  QMetaObject::invokeMethod(
      qApp,
      [stop, generation, code, pageCount, results = std::move(results)] {
        // Looked up afresh here instead of being captured by the worker, so a destroyed window
        // shows up as null.
        MainWindow* window = MainWindowInstance.data();
        if (stop.stop_requested() || !window || !window->IsCurrentSearch(generation)) return;
        window->ShowSearchResults(code, results, pageCount);
      },
      Qt::QueuedConnection);
}

}  // namespace

bool MainWindow::IsCurrentSearch(uint64_t generation) const {
  // The counter is a plain integer without a lock: StartSearch raises it and the queued outcome
  // compares it, both on the GUI thread.
  return generation == searchGeneration_;
}

void MainWindow::StartSearch(int page) {
  if (SearchThread) SearchThread->RequestStop();
  // If search 4 is still running, this one becomes 5, and an outcome carrying 4 fails
  // IsCurrentSearch even when it was already queued.
  const uint64_t generation = ++searchGeneration_;
  ShowMainStatus(Gbk("正在为你搜索,请稍等片刻.."), kBlack);
  resultList_->clear();
  // The keyword and the engine are read here, on the GUI thread, and copied into the worker;
  // typing or choosing another engine meanwhile does not affect the running search.
  Text keyword = ToGbk(searchBox_->text());
  const int engine = EngineIndex.load();
  SearchThread = StartWorker([generation, keyword, page, engine](std::stop_token stop) {
    RunSearch(stop, generation, keyword, page, engine);
  });
}

void MainWindow::ShowSearchResults(int code, const std::vector<SearchResult>& results,
                                   int pageCount) {
  // The early returns leave the page count and the paging controls as they are. The order of the
  // tests decides the message: an unknown code with no rows is reported as nothing found, and with
  // rows as a wrong return value.
  if (code == -1) {
    ShowMainStatus(Gbk("搜索失败了呀，你再试试看行不行.."), kRed);
    return;
  }
  if (code == 0 || results.empty()) {
    ShowMainStatus(Gbk("哎呀呀，找不到这本书哎，换一个关键词试试吧.."), kGrey);
    return;
  }
  if (code != 1) {
    ShowMainStatus(Gbk("错误：错误的搜索返回值"), kRed);
    return;
  }
  // The rows are built without a parent and handed over in one call, after which the list owns
  // them; this spares the view an update for each row.
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(results.size()));
  for (const SearchResult& r : results) {
    auto* item = new QTreeWidgetItem;
    const Text* columns[] = {&r.Name, &r.Type, &r.Author, &r.Introduction,
                             &r.Time, &r.LastChapter, &r.Url, &r.PicUrl};
    for (int i = 0; i < 8; ++i) item->setText(i, FromGbk(*columns[i]));
    rows.append(item);
  }
  resultList_->addTopLevelItems(rows);
  ShowMainStatus(Gbk("当前页数：") + std::to_string(SearchPage) + " / " + std::to_string(pageCount),
                 kBlack);
  // Stored before the buttons are set, since the next button is judged by the new count: page 2 of
  // 7 enables both, page 1 of 1 neither.
  SearchPageCount = pageCount;
  prevButton_->setEnabled(SearchPage >= 2);
  nextButton_->setEnabled(SearchPage + 1 <= SearchPageCount);
  pageBox_->setEnabled(true);
  jumpButton_->setEnabled(true);
}

void MainWindow::HookMainEditBoxes() {
  QList<QWidget*> boxes;
  for (QLineEdit* e : findChildren<QLineEdit*>()) boxes << e;
  for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>()) boxes << e;
  for (QWidget* box : boxes) {
    // This picks the author, type, update and introduction boxes. The search and page boxes are
    // white and already got this window as their filter in BuildForm.
    if (BackgroundColourOf(box) == kDetailBoxColour && box != bookNameBox_) copyOnlyBoxes_ << box;
    if (box == bookNameBox_ || copyOnlyBoxes_.contains(box)) box->installEventFilter(this);
    SubclassNoContextMenu(box);
  }
}

// Copies the theme's current colours into the controls and can be run as often as the theme
// changes. The shelf's rows are not covered; RecolourShelfRows does those.
void MainWindow::ApplyThemeToMainWindow() {
  const ColourScheme& t = Theme;
  for (FrameBox* f : {searchPage_, shelfPage_, coverFrame_, statusBar_, titleBar_, shelfViewport_,
                      jumpFrame_, resultFrame_, searchBoxFrame_}) {
    f->SetLineColour(t.LineColour);
    f->SetBackgroundColour(t.BackgroundColour);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{
           statusLabel_, typeLabel_, authorLabel_, updatedLabel_, introBox_, typeBox_, authorBox_,
           bookNameBox_, updatedBox_, pageBox_, searchBox_, coverBox_, shelfCanvas_})
    SetBackgroundColour(w, t.BackgroundColour);
  // The window's own background only: the result list and the shelf's
  // scroll bar keep the colours of the form.
  SetWindowBackgroundColour(this, t.BackgroundColour);
  // The title bar's label, icon and buttons get their own colour, different from the frame they
  // lie on, which was given the page background above.
  SetBackgroundColour(titleLabel_, t.TitleBarColour);
  SetBackgroundColour(iconBox_, t.TitleBarColour);
  for (FlatButton* b : {switchButton_, aboutButton_, minimiseButton_, closeButton_})
    SetButtonColours(b, t.TitleBarColour, t.HotColour);
  for (FlatButton* b : {jumpButton_, searchButton_, prevButton_, nextButton_, readOnlineButton_,
                        downloadButton_})
    SetButtonColours(b, t.ButtonColour, t.HotColour);
}

void MainWindow::RefreshPageColours() {
  if (MainPageKind == 2 || MainPageKind == 3)
    RecolourShelfRows();
  else
    resultList_->viewport()->update();
}

void MainWindow::RecolourShelfRows() {
  // The rows keep their colours in the shelf's entries: both lists take the
  // new ones (the last highlighted row stays highlighted), and the list
  // shown is drawn again.
  if (Bookshelf* shelf = shelfCanvas_->BoundShelf())
    shelf->RecolourRows(Theme.HighlightColour, Theme.BackgroundColour);
  // With the search page shown neither line applies: the entries already have the new colours, and
  // nothing needs drawing.
  if (MainPageKind == 2) shelfCanvas_->DrawFavourites(true);
  if (MainPageKind == 3) shelfCanvas_->DrawHistory(true);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int vk = VirtualKey(key), mods = ModifierState(key);
    bool pass = true;
    if (watched == searchBox_)
      pass = MainWindow_SearchBox_KeyPressed(vk, mods);
    else if (watched == pageBox_)
      pass = MainWindow_PageBox_KeyPressed(vk, mods);
    else if (watched == bookNameBox_ || copyOnlyBoxes_.contains(static_cast<QWidget*>(watched)))
      pass = MainWindow_BookNameBox_KeyPressed(vk, mods);
    // The handlers say whether a key goes through, while Qt wants true for an event to be stopped,
    // hence the negation. Ctrl+C in the author box gives pass true and returns false, so the box
    // receives it. Keys of the other watched controls keep pass at true.
    return !pass;
  }
  // The focus handlers only adjust the look; the event goes on to the control, which needs it for
  // its caret.
  if (watched == searchBox_ && type == QEvent::FocusIn) MainWindow_SearchBox_GotFocus();
  if (watched == searchBox_ && type == QEvent::FocusOut) MainWindow_SearchBox_LostFocus();
  if (watched == resultList_ && type == QEvent::FocusOut) MainWindow_ResultList_LostFocus();
  if (watched == titleLabel_ && type == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The frameless window has no system title bar, so the drag is handed to the window system,
    // which needs the native window handle. Without a handle the press is passed on as usual.
    if (mouse->button() == Qt::LeftButton && windowHandle()) {
      windowHandle()->startSystemMove();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
