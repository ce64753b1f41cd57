#include "app/download_window.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTreeWidget>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/icons.h"
#include "app/program.h"
#include "app/window_openers.h"
#include "books/book_files.h"
#include "books/download_session.h"
#include "host/plugin_manager.h"
#include "kit/window_shadow.h"
#include "kit/window_utils.h"
#include "platform/codepage.h"

std::function<bool(const QUrl&)> OpenUrlExternally = [](const QUrl& url) {
  return QDesktopServices::openUrl(url);
};

namespace {

constexpr int32_t kRed = 255;
constexpr int32_t kBlack = 0;
constexpr int32_t kGrey = 0x606060;
constexpr int kKeyA = 'A';
constexpr int kItemValueRole = Qt::UserRole;
// A download's end with no file written: every ticked chapter failed.
constexpr int kNoChapterDownloaded = -100;

// The session whose counters the program-wide ChaptersDone, ChaptersFailed
// and RunningWorkers show. A stopped download is no longer the running one,
// so its late workers change nothing the next download shows.
std::mutex g_runningSessionLock;
const DownloadSession* g_runningSession = nullptr;

void SetRunningSession(const DownloadSession* session) {
  std::lock_guard lock(g_runningSessionLock);
  g_runningSession = session;
  ChaptersDone = 0;
  ChaptersFailed = 0;
  RunningWorkers = 0;
}

void ClearRunningSession(const DownloadSession* session) {
  std::lock_guard lock(g_runningSessionLock);
  if (g_runningSession == session) g_runningSession = nullptr;
}

void PublishCounters(const DownloadSession& session) {
  std::lock_guard lock(g_runningSessionLock);
  if (g_runningSession != &session) return;
  ChaptersDone = session.Done();
  ChaptersFailed = session.Failed();
  RunningWorkers = session.Running();
}

// The leading decimal integer of a text (an optional sign, then digits);
// 0 when there is none. Saturates instead of overflowing.
long long LeadingInteger(const QString& text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    n = n * 10 + (text[i].unicode() - u'0');
    if (n > INT_MAX) n = INT_MAX;
  }
  return negative ? -n : n;
}

bool IsExistingDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool MakeDirectoryPath(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return !ec && IsExistingDirectory(dir);
}

// Runs `apply` on the GUI thread unless the window is gone or the work
// was stopped meanwhile.
void PostToWindow(QPointer<DownloadWindow> window, std::stop_token stop,
                  std::function<void(DownloadWindow*)> apply) {
  QMetaObject::invokeMethod(
      qApp,
      [window, stop, apply = std::move(apply)] {
        if (stop.stop_requested() || !window) return;
        apply(window.data());
      },
      Qt::QueuedConnection);
}

// The chapter-list loader (a worker).
void LoadDownloadChapterList(std::stop_token stop, QPointer<DownloadWindow> window) {
  Text url;
  {
    std::lock_guard lock(CurrentEntryLock);
    url = CurrentEntry.Url;
  }
  if (stop.stop_requested()) return;
  bool ok = false;
  auto book = std::make_shared<BookRecord>(FetchBook(url, true, true, ok));
  if (stop.stop_requested()) return;
  PostToWindow(window, stop, [ok, book](DownloadWindow* w) { w->ShowChapterList(ok, *book); });
}

bool StartChapterWorker(std::function<void(std::stop_token)> body) {
  return StartWorker(std::move(body)) != nullptr;
}

// The download driver (a worker): the chapters, then the file.
void RunDownload(std::stop_token stop, std::shared_ptr<DownloadSession> session, int maxThreads,
                 std::filesystem::path path, bool vmk, QPointer<DownloadWindow> window) {
  // The exit routine stops the driver through its token; the session then
  // stops too, and with it every chapter worker.
  std::stop_callback forward(stop, [session] { session->RequestStop(); });
  if (!session->Run(maxThreads, &FetchChapter, &StartChapterWorker)) return;
  const Text name = session->Book().Name;
  const int failed = session->Failed();
  // Chapters were asked for and none came: a file of the header alone is
  // no book, and it would take the place of the one already there.
  if (session->SelectedCount() > 0 && session->Done() == 0) {
    if (session->SaveStopped()) return;
    PostToWindow(window, stop, [path, name, failed](DownloadWindow* w) {
      w->FinishDownload(kNoChapterDownloaded, path, name, failed);
    });
    return;
  }
  PostToWindow(window, stop, [](DownloadWindow* w) { w->ShowSaving(); });
  // While the reader is asked whether to close, nothing is written; the
  // writer asks again before each chapter and before it replaces the
  // target, so a stop at any point leaves no file.
  if (session->SaveStopped()) return;
  MakeDirectoryPath(path.parent_path());
  const BookFileStopCheck stopped = [&session](bool replacing) { return session->SaveStopped(replacing); };
  const int result =
      vmk ? WriteVmkFile(path, session->Book(), stopped) : WriteTxtFile(path, session->Book(), stopped);
  if (result == kBookFileStopped) return;
  PostToWindow(window, stop, [result, path, name, failed](DownloadWindow* w) {
    w->FinishDownload(result, path, name, failed);
  });
}

// The longest file name the file systems we write to take, in their own
// bytes.
constexpr size_t kLongestFileName = 255;

// `name` and then `extension` (as the file system spells them), the name
// cut after its last whole character that lets the two fit in one file
// name; "book" when not even the first one fits.
std::string FittingFileName(const QString& name, const std::string& extension) {
  const size_t room = kLongestFileName - extension.size();
  std::string fitting;
  // Character by character, as the reader sees them: an accent stays with
  // its letter.
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
  for (qsizetype from = 0, to = characters.toNextBoundary(); to > 0; from = to, to = characters.toNextBoundary()) {
    const std::string piece = PathFromWidgetText(name.mid(from, to - from)).native();
    if (fitting.size() + piece.size() > room) break;
    fitting += piece;
  }
  if (fitting.empty()) fitting = "book";
  return fitting + extension;
}

// A copy of the listed book without any chapter text: each download
// fetches its chapters afresh.
BookRecord ListedCopy(const BookRecord& book) {
  BookRecord copy;
  copy.Name = book.Name;
  copy.Author = book.Author;
  copy.Stats = book.Stats;
  copy.Type = book.Type;
  copy.Time = book.Time;
  copy.Introduction = book.Introduction;
  copy.Cover = book.Cover;
  copy.Url = book.Url;
  copy.ChapterCount = book.ChapterCount;
  copy.Chapters.reserve(book.Chapters.size());
  for (const ChapterRecord& c : book.Chapters) {
    ChapterRecord e;
    e.Number = c.Number;
    e.Title = c.Title;
    e.Url = c.Url;
    copy.Chapters.push_back(std::move(e));
  }
  return copy;
}

}  // namespace

Text DownloadProgressText(int done, int selected, int failed) {
  // Hundredths of a percent rounded half away from zero, in integers so
  // that 1/8 is 12.5 and never 12.499999.
  const long long hundredths =
      selected > 0 ? (static_cast<long long>(done) * 20000 + selected) / (2LL * selected) : 0;
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.13g", static_cast<double>(hundredths) / 100.0);
  Text text = Gbk("正在下载书籍..   下载进度: ") + std::to_string(done) + "/" +
              std::to_string(selected) + " (" + percent + "%)";
  if (failed > 0) text += Gbk(" 失败：") + std::to_string(failed);
  return text;
}

Text SafeFileName(const Text& bookName) {
  static const std::string refused = "/\\:*?\"<>|";
  Text out;
  // Cut into characters as the codec cuts them: only a lead byte with a
  // valid trail byte is a two-byte character (its trail byte may look like
  // "\" or "|"); a stray lead byte is a character of its own, so the "/"
  // after it is refused like any other.
  for (size_t i = 0; i < bookName.size();) {
    const size_t length = platform::GbkCharLength(bookName, i);
    const unsigned char c = static_cast<unsigned char>(bookName[i]);
    if (length == 2) {
      out += bookName.substr(i, 2);
    } else if (c == 0x80) {
      out += static_cast<char>(c);  // the euro sign
    } else if (c < 0x20 || c == 0x7F || c >= 0x80 || refused.find(static_cast<char>(c)) != std::string::npos) {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  // "." and ".." name folders; trailing dots and spaces vanish on some
  // file systems.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "book";
  return out;
}

bool ShellOpen(const Text& target) {
  const QUrl url(FromGbk(target), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return false;
  return OpenUrlExternally(url);
}

namespace {

// The openers still running. Never destroyed: destroying a QProcess ends
// its process, and an opener may be waiting for the program it started
// when we end.
QObject* Openers() {
  static QObject* const openers = new QObject;
  return openers;
}

}  // namespace

int RunningOpeners() { return static_cast<int>(Openers()->children().size()); }

void ShellRun(const std::filesystem::path& file, QObject* receiver, std::function<void()> failed) {
  // The desktop's opener says whether a program took the file; some wait
  // for that program to end. So it runs on its own and answers later. It
  // belongs to neither the window nor the application: closing the window
  // or ending the program leaves it running.
  auto* opener = new QProcess(Openers());
  // Nothing ties the program it starts to us: it reads nothing of ours, and
  // writes into no pipe of whoever started us that would stay open after
  // we are gone.
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(opener, &QProcess::errorOccurred, receiver, [failed](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) failed();
  });
  QObject::connect(opener, &QProcess::finished, receiver, [failed](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) failed();
  });
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
  // The name as one argument, no shell between.
  opener->start(QStringLiteral("xdg-open"), {WidgetTextOfPath(file)});
}

void OpenDownloadWindow(QWidget* opener) {
  if (DownloadWindowInstance) {
    DownloadWindowInstance->raise();
    DownloadWindowInstance->activateWindow();
    return;
  }
  if (!opener) opener = QApplication::activeWindow();
  auto* window = new DownloadWindow;
  DownloadWindowInstance = window;
  StackAboveOpener(window, opener);
  window->DownloadWindow_Created();
  // Over the window it was opened from, or in the middle of the screen.
  QRect over;
  if (opener)
    over = opener->window()->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    over = screen->availableGeometry();
  if (over.isValid()) {
    QRect r(QPoint(0, 0), window->size());
    r.moveCenter(over.center());
    window->move(r.topLeft());
  }
  window->show();
}

DownloadWindow::DownloadWindow(QWidget* parent) : QWidget(parent) {
  MakeBorderlessWindow(this, QStringLiteral("DownloadWindow"));
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(635, 479);
  BuildForm();
}

DownloadWindow::~DownloadWindow() { StopRunningWork(); }

void DownloadWindow::BuildForm() {
  mainFrame_ = MakeControl<FrameBox>(this, "外形框_主框", 0, 0, 635, 479);
  titleLabel_ = MakeFilledLabel(mainFrame_, "标签_标题", 1, 1, 611, 23, "");
  titleLabel_->setContentsMargins(18, 0, 0, 0);  // clear of the icon
  iconBox_ = MakeFilledLabel(mainFrame_, "图片框_图标", 4, 3, 20, 20, "");
  iconBox_->setAlignment(Qt::AlignCenter);
  closeButton_ = MakeFlatButton(mainFrame_, "关闭按钮", 612, 1, 22, 23, "×");
  closeButton_->setToolTip(QString::fromUtf8("关闭"));

  listFrame_ = MakeControl<FrameBox>(mainFrame_, "外形框_超级列表框", 0, 24, 635, 281);
  chapterList_ = MakeControl<QTreeWidget>(listFrame_, "超级列表框", 1, 1, 632, 279);
  chapterList_->setFrameShape(QFrame::NoFrame);
  chapterList_->setRootIsDecorated(false);
  chapterList_->setUniformRowHeights(true);
  chapterList_->setAllColumnsShowFocus(true);
  chapterList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  chapterList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  chapterList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  chapterList_->setContextMenuPolicy(Qt::CustomContextMenu);
  chapterList_->setHeaderLabels(
      {QString::fromUtf8("√ #"), QString::fromUtf8("章节名"), QString::fromUtf8("章节链接")});
  chapterList_->header()->setStretchLastSection(false);
  chapterList_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  chapterList_->setColumnWidth(0, 66);
  chapterList_->setColumnWidth(1, 250);
  chapterList_->setColumnWidth(2, 297);
  chapterList_->installEventFilter(this);

  pathFrame_ = MakeControl<FrameBox>(mainFrame_, "外形框_保存路径", 8, 320, 568, 23);
  pathLabel_ = MakeFilledLabel(pathFrame_, "标签_保存路径", 1, 1, 71, 21, " 保存路径");
  pathBox_ = MakeControl<QLineEdit>(pathFrame_, "编辑框_保存路径", 72, 1, 495, 21);
  pathBox_->setFrame(false);
  chooseButton_ = MakeFlatButton(mainFrame_, "超级按钮_选择", 577, 320, 40, 23, "选 择");

  optionFrame_ = MakeControl<FrameBox>(mainFrame_, "外形框_选项", 8, 352, 248, 23);
  formatLabel_ = MakeFilledLabel(optionFrame_, "标签_保存格式", 1, 1, 71, 21, " 保存格式");
  vmkLabel_ = MakeFilledLabel(optionFrame_, "标签_选项_vmk", 90, 1, 72, 21, "   VMK格式");
  vmkOption_ = MakeFlatButton(optionFrame_, "超级按钮_选项_vmk", 78, 6, 12, 12, "");
  txtLabel_ = MakeFilledLabel(optionFrame_, "标签_选项_txt", 177, 1, 70, 21, "   TXT格式");
  txtOption_ = MakeFlatButton(optionFrame_, "超级按钮_选项_txt", 165, 6, 12, 12, "");
  for (FlatButton* b : {vmkOption_, txtOption_}) b->setCheckable(true);
  vmkLabel_->installEventFilter(this);
  txtLabel_->installEventFilter(this);

  threadFrame_ = MakeControl<FrameBox>(mainFrame_, "外形框_下载线程数", 296, 352, 136, 23);
  threadLabel_ = MakeFilledLabel(threadFrame_, "标签_下载线程数", 1, 1, 87, 21, " 下载线程数");
  threadBox_ = MakeControl<QLineEdit>(threadFrame_, "编辑框_下载线程数", 88, 1, 47, 21);
  threadBox_->setFrame(false);
  threadBox_->setText(QStringLiteral("10"));

  startButton_ = MakeFlatButton(mainFrame_, "超级按钮_开始下载", 8, 393, 616, 47, "开 始 下 载");
  {
    QFont big = startButton_->font();
    big.setPixelSize(16);
    startButton_->setFont(big);
  }
  // Nothing to download before the chapter list is in.
  startButton_->setEnabled(false);
  statusLabel_ = MakeFilledLabel(mainFrame_, "标签_状态", 1, 458, 633, 20, "");

  progressTimer_ = new QTimer(this);
  progressTimer_->setObjectName(QString::fromUtf8("时钟_显示下载进度"));

  menu_ = new QMenu(this);
  menu_->setObjectName(QString::fromUtf8("菜单"));
  tickAllAction_ = menu_->addAction(QString::fromUtf8("全选"));
  invertAllAction_ = menu_->addAction(QString::fromUtf8("反选"));
  menu_->addSeparator();
  tickSelectedAction_ = menu_->addAction(QString::fromUtf8("选中全选"));
  invertSelectedAction_ = menu_->addAction(QString::fromUtf8("选中反选"));

  connect(closeButton_, &QAbstractButton::clicked, this, [this] { DownloadWindow_CloseButton_Clicked(); });
  connect(chooseButton_, &QAbstractButton::clicked, this, [this] { DownloadWindow_ChooseButton_Clicked(); });
  connect(startButton_, &QAbstractButton::clicked, this, [this] { DownloadWindow_StartButton_Clicked(); });
  connect(txtOption_, &QAbstractButton::clicked, this, [this] { DownloadWindow_TxtOption_Clicked(); });
  connect(vmkOption_, &QAbstractButton::clicked, this, [this] { DownloadWindow_VmkOption_Clicked(); });
  connect(progressTimer_, &QTimer::timeout, this, [this] { DownloadWindow_ProgressTimer_Tick(); });
  connect(tickAllAction_, &QAction::triggered, this, [this] { DownloadWindow_TickAllMenu_Selected(); });
  connect(invertAllAction_, &QAction::triggered, this, [this] { DownloadWindow_InvertAllMenu_Selected(); });
  connect(tickSelectedAction_, &QAction::triggered, this,
          [this] { DownloadWindow_TickSelectedMenu_Selected(); });
  connect(invertSelectedAction_, &QAction::triggered, this,
          [this] { DownloadWindow_InvertSelectedMenu_Selected(); });
  connect(chapterList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    DownloadWindow_ChapterList_RightClicked(chapterList_->viewport()->mapToGlobal(p));
  });
  connect(chapterList_, &QTreeWidget::itemDoubleClicked, this,
          [this] { DownloadWindow_ChapterList_DoubleClicked(); });
  SetVmkChosen(true);
}

void DownloadWindow::DownloadWindow_Created() {
  SetDownloadWindowTitle(Gbk("Quirevale - 下载"));
  iconBox_->setPixmap(ProgramIconPicture());
  setWindowIcon(ProgramIcon());
  AttachWindowShadow(this, 0, 5);
  SetRoundWindowRegion(chooseButton_, 8, 8);
  SetRoundWindowRegion(vmkOption_, 8, 8);
  SetRoundWindowRegion(txtOption_, 8, 8);
  SetRoundWindowRegion(startButton_, 24, 24);
  ApplyThemeToDownloadWindow();
  ConnectTheme(this, [this] { ApplyThemeToDownloadWindow(); });

  ShowDownloadStatus(Gbk("正在加载章节列表，请稍等.."), kBlack);
  QPointer<DownloadWindow> self(this);
  loader_ = StartWorker([self](std::stop_token stop) { LoadDownloadChapterList(stop, self); });
  DownloadThread = loader_;
  if (!loader_) ShowDownloadStatus(Gbk("加载章节列表失败"), kRed);
}

void DownloadWindow::ShowChapterList(bool ok, const BookRecord& book) {
  if (DownloadThread == loader_) DownloadThread.reset();
  loader_.reset();
  if (!ok) {
    ShowDownloadStatus(Gbk("加载章节列表失败"), kRed);
    return;
  }
  chapterList_->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(book.Chapters.size()));
  for (size_t i = 0; i < book.Chapters.size(); ++i) {
    const ChapterRecord& c = book.Chapters[i];
    auto* row = new QTreeWidgetItem;
    row->setText(0, FromGbk(PadWithZeros(std::to_string(c.Number), 4)));
    row->setText(1, FromGbk(c.Title));
    row->setText(2, FromGbk(c.Url));
    row->setData(0, kItemValueRole, static_cast<int>(i + 1));
    row->setCheckState(0, Qt::Checked);
    rows.append(row);
  }
  chapterList_->addTopLevelItems(rows);
  {
    std::lock_guard lock(DownloadBookLock);
    DownloadBook = book;
  }
  ShowDownloadStatus(Gbk("加载章节列表完毕，共 ") + std::to_string(book.ChapterCount) + Gbk(" 章.."),
                     kBlack);
  SetDownloadWindowTitle(book.Name + Gbk(" - Quirevale"));
  startButton_->setEnabled(true);
}

void DownloadWindow::SetDownloadWindowTitle(const Text& text) { SetTitleTexts(this, titleLabel_, text); }

void DownloadWindow::ShowDownloadStatus(const Text& text, int32_t colour) {
  ShowStatusText(statusLabel_, text, colour);
}

void DownloadWindow::ApplyThemeToDownloadWindow() {
  const ColourScheme& t = Theme;
  for (FrameBox* f : {mainFrame_, pathFrame_, optionFrame_, threadFrame_, listFrame_}) {
    f->SetLineColour(t.LineColour);
    f->SetBackgroundColour(t.BackgroundColour);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{formatLabel_, pathLabel_, txtLabel_, vmkLabel_, threadLabel_})
    SetBackgroundColour(w, t.BackgroundColour);
  for (QWidget* w : std::initializer_list<QWidget*>{titleLabel_, statusLabel_, iconBox_})
    SetBackgroundColour(w, t.TitleBarColour);
  SetButtonColours(closeButton_, t.TitleBarColour, t.HotColour);
  for (FlatButton* b : {chooseButton_, txtOption_, vmkOption_, startButton_})
    SetButtonColours(b, t.ButtonColour, t.HotColour);
}

void DownloadWindow::DownloadWindow_TickAllMenu_Selected() {
  for (int i = 0; i < chapterList_->topLevelItemCount(); ++i)
    chapterList_->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void DownloadWindow::DownloadWindow_InvertAllMenu_Selected() {
  for (int i = 0; i < chapterList_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = chapterList_->topLevelItem(i);
    row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
}

void DownloadWindow::DownloadWindow_TickSelectedMenu_Selected() {
  for (QTreeWidgetItem* row : chapterList_->selectedItems()) row->setCheckState(0, Qt::Checked);
}

void DownloadWindow::DownloadWindow_InvertSelectedMenu_Selected() {
  for (QTreeWidgetItem* row : chapterList_->selectedItems())
    row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void DownloadWindow::DownloadWindow_ChapterList_RightClicked(const QPoint& globalPosition) {
  const bool several = chapterList_->selectedItems().size() >= 2;
  tickSelectedAction_->setEnabled(several);
  invertSelectedAction_->setEnabled(several);
  menu_->popup(globalPosition);
}

bool DownloadWindow::DownloadWindow_ChapterList_KeyPressed(int key, int modifiers) {
  if (key == kKeyA && modifiers == kModCtrl) chapterList_->selectAll();
  return true;
}

void DownloadWindow::DownloadWindow_ChapterList_DoubleClicked() {
  QTreeWidgetItem* row = chapterList_->currentItem();
  if (!row) return;
  if (!ShellOpen(ToGbk(row->text(2))))
    ShowDownloadStatus(Gbk("只能打开 http 或 https 开头的章节链接"), kRed);
}

void DownloadWindow::SetVmkChosen(bool vmk) {
  vmkOption_->setChecked(vmk);
  txtOption_->setChecked(!vmk);
  // The flat buttons draw no check mark of their own.
  vmkOption_->setText(vmk ? QString::fromUtf8("√") : QString());
  txtOption_->setText(vmk ? QString() : QString::fromUtf8("√"));
}

bool DownloadWindow::VmkChosen() const { return vmkOption_->isChecked(); }

void DownloadWindow::DownloadWindow_TxtOption_Clicked() { SetVmkChosen(false); }
void DownloadWindow::DownloadWindow_TxtLabel_LeftMouseReleased() { SetVmkChosen(false); }
void DownloadWindow::DownloadWindow_VmkOption_Clicked() { SetVmkChosen(true); }
void DownloadWindow::DownloadWindow_VmkLabel_LeftMouseReleased() { SetVmkChosen(true); }

bool DownloadWindow::ConfirmReplace(const std::filesystem::path& path) {
  std::error_code ec;
  if (path == replaceConfirmed_ || !std::filesystem::exists(path, ec)) return true;
  if (AskWithBox(this, QMessageBox::Question, QString::fromUtf8("确认替换"),
                 WidgetTextOfPath(path) + QString::fromUtf8(" 已存在。\r\n要替换它吗？"),
                 QMessageBox::Yes | QMessageBox::No, "ReplaceFileBox", QMessageBox::No) != QMessageBox::Yes)
    return false;
  replaceConfirmed_ = path;
  return true;
}

void DownloadWindow::DownloadWindow_ChooseButton_Clicked() {
  const std::string current = PathFromWidgetText(pathBox_->text()).native();
  const bool vmk = VmkChosen();
  const std::string extension = vmk ? ".vmk" : ".txt";
  // A name the reader typed is proposed as typed; one made from the book's
  // name is cut to fit.
  std::string defaultName = FileTitleOf(current);
  if (defaultName.empty()) {
    QString book;
    {
      std::lock_guard lock(DownloadBookLock);
      book = FromGbk(SafeFileName(DownloadBook.Name));
    }
    defaultName = FittingFileName(book, extension);
  } else {
    defaultName += extension;
  }
  const Text filter = vmk ? Gbk("Vellumark文件(*.vmk)|*.vmk") : Gbk("文本文档(*.txt)|*.txt");
  const std::filesystem::path path =
      ShowSaveFileDialog(this, DirectoryOf(current), Gbk("请选择保存位置"), defaultName, filter);
  if (path.empty() || !ConfirmReplace(path)) return;
  pathBox_->setText(WidgetTextOfPath(path));
}

void DownloadWindow::SetInputsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{pathFrame_, threadFrame_, optionFrame_,
                                                    chooseButton_, startButton_})
    w->setEnabled(enabled);
  startButton_->setText(QString::fromUtf8(enabled ? "开 始 下 载" : "正 在 下 载"));
}

void DownloadWindow::DownloadWindow_StartButton_Clicked() {
  if (loader_ || driver_) return;
  // The path stays as the file system spells it, all the way to the writer.
  const std::filesystem::path path = PathFromWidgetText(pathBox_->text());
  if (!IsExistingDirectory(DirectoryOf(path.native())) || FileTitleOf(path.native(), true).empty()) {
    ShowDownloadStatus(Gbk("请先选择保存路径"), kRed);
    return;
  }
  const long long n = LeadingInteger(threadBox_->text());
  if (n < 1) {
    ShowDownloadStatus(Gbk("下载线程数不能少于 1 "), kRed);
    return;
  }
  if (n > kMaxDownloadThreads) {
    ShowDownloadStatus(Gbk("下载线程数不能多于 ") + std::to_string(kMaxDownloadThreads) + " ", kRed);
    return;
  }
  if (!ConfirmReplace(path)) return;
  SetInputsEnabled(false);

  ShowDownloadStatus(Gbk("正在重设下载列表.."), kGrey);
  std::vector<bool> ticked;
  for (int i = 0; i < chapterList_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = chapterList_->topLevelItem(i);
    const int k = row->data(0, kItemValueRole).toInt();
    if (k < 1) continue;
    if (ticked.size() < static_cast<size_t>(k)) ticked.resize(static_cast<size_t>(k), false);
    ticked[static_cast<size_t>(k - 1)] = row->checkState(0) == Qt::Checked;
  }
  BookRecord book;
  {
    std::lock_guard lock(DownloadBookLock);
    book = ListedCopy(DownloadBook);
  }
  session_ = DownloadSession::Create(std::move(book), ticked);
  session_->SetChapterEnded(&PublishCounters);
  SetRunningSession(session_.get());
  ShowDownloadStatus(Gbk("重设下载列表完成，正在开始下载.."), kGrey);
  progressTimer_->start(500);

  QPointer<DownloadWindow> self(this);
  const bool vmk = VmkChosen();
  const int maxThreads = static_cast<int>(n);
  driver_ = StartWorker([session = session_, maxThreads, path, vmk, self](std::stop_token stop) {
    RunDownload(stop, session, maxThreads, path, vmk, self);
  });
  DownloadThread = driver_;
  if (!driver_) FinishDownload(kBookFileOpenFailed, path, {}, 0);
}

void DownloadWindow::DownloadWindow_ProgressTimer_Tick() {
  if (!session_) return;
  ShowDownloadStatus(DownloadProgressText(ChaptersDone.load(), session_->SelectedCount(),
                                          ChaptersFailed.load()),
                     kGrey);
}

void DownloadWindow::ShowSaving() {
  progressTimer_->stop();
  ShowDownloadStatus(Gbk("下载数据完成，正在保存文件.."), kGrey);
}

void DownloadWindow::ShowDownloadStatus(const Text& before, const std::filesystem::path& path,
                                        const Text& after, int32_t colour) {
  ShowDownloadStatus(before, colour);
  statusLabel_->setText(statusLabel_->text() + WidgetTextOfPath(path) + FromGbk(after));
}

void DownloadWindow::FinishDownload(int result, const std::filesystem::path& path, const Text& bookName,
                                    int failed) {
  progressTimer_->stop();
  if (DownloadThread == driver_) DownloadThread.reset();
  driver_.reset();
  if (session_) ClearRunningSession(session_.get());
  session_.reset();
  // The chapters left out, worded as the progress line words them.
  const Text failures = failed > 0 ? Gbk(" 失败：") + std::to_string(failed) : Text();
  if (result == kNoChapterDownloaded)
    ShowDownloadStatus(Gbk("下载失败！ - 没有下载到任何章节，未保存文件") + failures, kRed);
  else if (result != kBookFileWritten)
    ShowDownloadStatus(Gbk("保存失败！ - 打开文件 "), path, Gbk(" 失败"), kRed);
  else
    ShowDownloadStatus(Gbk("保存文件完成  保存路径为: "), path, failures, kBlack);
  SetInputsEnabled(true);
  if (result != kBookFileWritten) return;
  // Over this window, which it belongs to, so that a pinned window cannot
  // hide it.
  const QMessageBox::StandardButton open =
      AskWithBox(this, QMessageBox::Question, QString::fromUtf8("下载完成"),
                 FromGbk(Gbk("小说《") + bookName + Gbk("》下载完成，是否打开文件？\r\n已保存至 ")) +
                     WidgetTextOfPath(path) + FromGbk(failures),
                 QMessageBox::Yes | QMessageBox::No, "DownloadDoneBox");
  // Without a program for the file (none installed, or the desktop's
  // opener failing) the reader learns why nothing opens.
  if (open == QMessageBox::Yes)
    ShellRun(path, this, [this, path] {
      ShowDownloadStatus(Gbk("打开文件失败！ - 没有可以打开 "), path, Gbk(" 的程序"), kRed);
    });
}

void DownloadWindow::StopRunningWork() {
  if (loader_) loader_->RequestStop();
  if (driver_) driver_->RequestStop();
  if (session_) {
    session_->RequestStop();
    ClearRunningSession(session_.get());
  }
  if (DownloadThread && (DownloadThread == loader_ || DownloadThread == driver_)) DownloadThread.reset();
  loader_.reset();
  driver_.reset();
  session_.reset();
  progressTimer_->stop();
}

bool DownloadWindow::QueryCloseDownloadWindow() {
  if (!loader_ && !driver_) return true;
  // The save waits while the question is open. A file that is already
  // replacing its target means the download is over: nothing to cancel.
  const std::shared_ptr<DownloadSession> session = session_;
  if (session && !session->BeginCloseQuestion()) return true;
  const bool close = AskWithBox(this, QMessageBox::Question, QString::fromUtf8("关闭"),
                                QString::fromUtf8("正在下载书籍，如果关闭窗口将取消下载，确定要关闭窗口吗？"),
                                QMessageBox::Ok | QMessageBox::Cancel, "CloseDownloadBox") == QMessageBox::Ok;
  // The stop goes first, so the held save wakes to it and writes nothing.
  if (close) StopRunningWork();
  if (session) session->EndCloseQuestion();
  return close;
}

void DownloadWindow::DownloadWindow_CloseButton_Clicked() {
  if (!QueryCloseDownloadWindow()) return;
  closeConfirmed_ = true;
  close();
}

bool DownloadWindow::DownloadWindow_CanBeClosed() { return QueryCloseDownloadWindow(); }

void DownloadWindow::closeEvent(QCloseEvent* event) {
  // A close that does not come from the reader (the main window's exit)
  // asks nothing: the running work is stopped and the window goes.
  if (closeConfirmed_ || !event->spontaneous() || DownloadWindow_CanBeClosed()) {
    closeConfirmed_ = true;
    StopRunningWork();
    event->accept();
  } else {
    event->ignore();
  }
}

bool DownloadWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chapterList_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    return !DownloadWindow_ChapterList_KeyPressed(VirtualKey(key), ModifierState(key));
  }
  if ((watched == txtLabel_ || watched == vmkLabel_) && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == txtLabel_)
      DownloadWindow_TxtLabel_LeftMouseReleased();
    else
      DownloadWindow_VmkLabel_LeftMouseReleased();
  }
  return QWidget::eventFilter(watched, event);
}
