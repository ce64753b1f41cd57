// The main window's page switch, its shelf page and the details of the
// chosen search result.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include "app/controls.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/shelf_canvas.h"
#include "app/window_openers.h"
#include "app/workers.h"
#include "books/bookshelf.h"
#include "host/date_time.h"
#include "host/plugin_manager.h"
#include "kit/picture_decoder.h"
#include "kit/window_utils.h"

namespace {

// The result list's column that holds the book's address.
constexpr int kUrlColumn = 6;
// Pixels of scroll position per wheel notch.
constexpr int kWheelStepPixels = 50;
// One notch of a wheel, in the units of QWheelEvent::angleDelta.
constexpr int kWheelNotch = 120;
constexpr int kKeyF5 = 116;

// The update date, followed by the latest chapter when the reply has one.
// Without the full list a book reply carries only its latest chapter, so
// the last chapter of the record is that one.
Text DetailsDateText(const BookRecord& book) {
  Text text = TimeToText(book.Time, 1, 1);
  const int n = book.ChapterCount;
  if (n >= 1 && book.Chapters.size() >= static_cast<size_t>(n))
    text += "  (" + book.Chapters[static_cast<size_t>(n - 1)].Title + ")";
  return text;
}

// The details worker's body: one book request, the cover decoded here so
// the GUI thread only shows it, then everything goes to the GUI thread,
// which drops it when a newer result has been chosen meanwhile.
void LoadBookDetails(std::stop_token stop, uint64_t generation, Text url) {
  if (stop.stop_requested()) return;
  bool ok = false;
  BookRecord book = FetchBook(url, true, false, ok);
  if (stop.stop_requested()) return;
  QImage cover = ok ? DecodePicture(book.Cover) : QImage();
  book.Cover.clear();
  QMetaObject::invokeMethod(
      qApp,
      [stop, generation, ok, url, book = std::move(book), cover = std::move(cover)] {
        MainWindow* window = MainWindowInstance.data();
        if (stop.stop_requested() || !window) return;
        window->ShowBookDetails(generation, ok, book, cover, url);
      },
      Qt::QueuedConnection);
}

void ShowLineText(QLineEdit* box, const QString& text) {
  box->setText(text);
  box->setCursorPosition(0);  // a long text shows its start
}

// The bookshelf loader's body: book.dat, then the favourites' refresh
// through their plug-ins, then one full drawing. Asked to stop (the program
// ends), the refresh ends before its next request and nothing is drawn.
void LoadBookshelf(std::stop_token stop, Bookshelf* shelf, std::filesystem::path path) {
  shelf->Load(path, stop);  // a missing or unreadable file leaves the shelf empty
  if (stop.stop_requested()) return;
  shelf->Redraw(true);
}

// The wheel over the canvas or its scroll bar and the canvas's keys,
// handed to the window's handlers. The canvas handles its own mouse buttons
// and moves.
class ShelfInputFilter : public QObject {
 public:
  ShelfInputFilter(MainWindow* window, QObject* canvas)
      : QObject(window), window_(window), canvas_(canvas) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      // Fine-grained wheels report parts of a notch; they count once they
      // add up to a whole one.
      remainder_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
      const int steps = remainder_ / kWheelNotch;
      remainder_ -= steps * kWheelNotch;
      if (steps != 0) window_->MainWindow_Shelf_WheelScrolled(steps);
      return true;
    }
    if (event->type() == QEvent::KeyRelease && watched == canvas_) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->isAutoRepeat()) return false;
      const Qt::KeyboardModifiers m = key->modifiers();
      const int modifiers = (m & Qt::ControlModifier ? 1 : 0) | (m & Qt::ShiftModifier ? 2 : 0) |
                            (m & Qt::AltModifier ? 4 : 0);
      window_->MainWindow_Shelf_KeyReleased(key->key() == Qt::Key_F5 ? kKeyF5 : 0, modifiers);
      return false;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  MainWindow* window_;
  QObject* canvas_;
  int remainder_ = 0;
};

}  // namespace

void MainWindow::ConnectShelfAndDetails() {
  connect(switchButton_, &QAbstractButton::clicked, this,
          [this] { MainWindow_SwitchButton_Clicked(); });
  connect(switchButton_, &FlatButton::rightReleased, this,
          [this] { MainWindow_SwitchButton_RightMouseReleased(); });
  connect(aboutButton_, &QAbstractButton::clicked, this, [this] { MainWindow_AboutButton_Clicked(); });
  connect(downloadButton_, &QAbstractButton::clicked, this,
          [this] { MainWindow_DownloadButton_Clicked(); });
  connect(readOnlineButton_, &QAbstractButton::clicked, this,
          [this] { MainWindow_ReadOnlineButton_Clicked(); });
  connect(resultList_, &QTreeWidget::currentItemChanged, this,
          [this] { MainWindow_ResultList_SelectionChanged(); });
  connect(shelfScrollBar_, &QScrollBar::valueChanged, this,
          [this] { MainWindow_ShelfScrollBar_PositionChanged(); });
  shelfCanvas_->setFocusPolicy(Qt::ClickFocus);  // F5 goes to the canvas clicked last
  // The same 50 pixels a notch over the scroll bar as over the rows.
  auto* input = new ShelfInputFilter(this, shelfCanvas_);
  shelfCanvas_->installEventFilter(input);
  shelfScrollBar_->installEventFilter(input);
  if (Shelf) {
    // The shelf outlives the window; a callback after the window is gone
    // does nothing.
    QPointer<MainWindow> self = this;
    Shelf->SetDeleteCallback([self](int row, int mode) {
      if (self) self->ConfirmRemoveShelfEntry(row, mode);
    });
    Shelf->SetOpenCallback([self](int row, int mode) {
      if (self) self->OpenShelfEntry(row, mode);
    });
  }
}

void MainWindow::ShowMainPage(int kind) {
  static const char* const kTips[] = {"搜索", "收藏夹", "阅读记录"};
  if (kind < 1 || kind > 3) {
    ShowMainPage(1);
    return;
  }
  searchPage_->hide();
  shelfPage_->hide();
  MainPageKind = kind;
  switchButton_->setIcon(QIcon(SwitchButtonPicture(kind)));
  switchButton_->setToolTip(QString::fromUtf8(kTips[kind - 1]));
  if (kind == 1) {
    searchPage_->show();
    return;
  }
  if (Shelf) {
    Shelf->SetMode(kind - 1);
    if (kind == 2)
      shelfCanvas_->DrawFavourites(true);
    else
      shelfCanvas_->DrawHistory(true);
  }
  shelfPage_->show();
}

void MainWindow::MainWindow_SwitchButton_Clicked() { ShowMainPage(MainPageKind + 1); }

void MainWindow::MainWindow_SwitchButton_RightMouseReleased() {
  ShowMainPage(MainPageKind <= 1 ? 3 : MainPageKind - 1);
}

void MainWindow::MainWindow_ShelfScrollBar_PositionChanged() {
  if (shelfScrollBar_->maximum() < shelfScrollBar_->value())
    shelfScrollBar_->setValue(shelfScrollBar_->maximum());
  // The canvas slides up inside its frame.
  shelfCanvas_->move(shelfCanvas_->x(), -shelfScrollBar_->value());
}

void MainWindow::MainWindow_Shelf_WheelScrolled(int step) {
  // Turning the wheel away from the reader (a positive step) scrolls up.
  shelfScrollBar_->setValue(shelfScrollBar_->value() - step * kWheelStepPixels);
  MainWindow_ShelfScrollBar_PositionChanged();
}

void MainWindow::MainWindow_Shelf_KeyReleased(int key, int modifiers) {
  // F5 alone redraws the rows that changed; with Ctrl, Shift or Alt it is
  // not the reader asking for that.
  if (key == kKeyF5 && modifiers == 0) shelfCanvas_->Redraw(false);
}

void MainWindow::ConfirmRemoveShelfEntry(int row, int mode) {
  if (!Shelf || (mode != 1 && mode != 2)) return;
  // The entry as it is when the question is put. The reading window's
  // loaders may add history rows or move one to the top while the question
  // is open, and two entries may share an address, so the answer removes
  // this very entry (by its shelf number), not whatever then stands in its
  // row nor the first one with its address; if it is gone, nothing.
  const ShelfEntry asked = Shelf->GetEntry(row, mode);
  const QString name = FromGbk(asked.Name);
  const bool favourite = mode == 1;
  if (AskWithBox(this, QMessageBox::Question, QString::fromUtf8(favourite ? "取消收藏" : "删除记录"),
                 favourite ? QString::fromUtf8("你确定要取消收藏 ") + name + QString::fromUtf8(" 吗？")
                           : QString::fromUtf8("你确定要删除关于 ") + name +
                                 QString::fromUtf8(" 的阅读记录吗？"),
                 QMessageBox::Ok | QMessageBox::Cancel, "ConfirmRemoveBox") != QMessageBox::Ok)
    return;

  Shelf->RemoveEntry(mode, asked.ShelfId);
  if (favourite)
    shelfCanvas_->DrawFavourites(true);
  else
    shelfCanvas_->DrawHistory(true);
  MainWindow_ShelfScrollBar_PositionChanged();
}

void MainWindow::OpenShelfEntry(int row, int mode) {
  if (!Shelf) return;
  ShelfEntry entry = Shelf->GetEntry(row, mode);
  {
    std::lock_guard lock(CurrentEntryLock);
    std::swap(CurrentEntry, entry);
  }
  // `entry` now holds the previous book and is released here, unlocked.
  OpenReadingWindow();
}

void MainWindow::StartBookshelfLoader() {
  if (!Shelf) return;
  // No handle is kept: the exit routine stops it with every other worker.
  StartWorker([shelf = Shelf, path = ProgramDirectory() / "book.dat"](std::stop_token stop) {
    LoadBookshelf(stop, shelf, path);
  });
}

void MainWindow::MainWindow_ResultList_SelectionChanged() {
  QTreeWidgetItem* item = resultList_->currentItem();
  if (!item) return;  // the list was emptied: nothing is chosen
  // The running worker is not waited for; its outcome is simply dropped.
  if (DetailsThread) DetailsThread->RequestStop();
  const uint64_t generation = ++detailsGeneration_;
  for (QLineEdit* box : {authorBox_, typeBox_, updatedBox_}) box->clear();
  introBox_->clear();
  coverBox_->setPixmap(QPixmap());
  ShowLineText(bookNameBox_, QString::fromUtf8("加载中,请稍等··"));
  const Text url = ToGbk(item->text(kUrlColumn));
  DetailsThread = StartWorker(
      [generation, url](std::stop_token stop) { LoadBookDetails(stop, generation, url); });
}

bool MainWindow::IsCurrentDetails(uint64_t generation) const {
  return generation == detailsGeneration_;
}

void MainWindow::ShowBookDetails(uint64_t generation, bool ok, const BookRecord& book,
                                 const QImage& cover, const Text& url) {
  if (!IsCurrentDetails(generation)) return;
  DetailsThread.reset();
  if (!ok) {
    ShowLineText(bookNameBox_, QString::fromUtf8("加载失败"));
    return;
  }
  ShowLineText(bookNameBox_, FromGbk(book.Name));
  ShowLineText(authorBox_, FromGbk(book.Author));
  introBox_->setPlainText(FromGbk("    " + book.Introduction));
  ShowLineText(typeBox_, FromGbk(book.Type));
  ShowLineText(updatedBox_, FromGbk(DetailsDateText(book)));
  // A cover fills its box, its proportions kept.
  if (!cover.isNull())
    coverBox_->setPixmap(QPixmap::fromImage(
        cover.scaled(coverBox_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));

  ShelfEntry entry;
  entry.Url = url;
  {
    std::lock_guard lock(CurrentEntryLock);
    std::swap(CurrentEntry, entry);
  }
  // `entry` now holds the previous book and is released here, unlocked.
  downloadButton_->setEnabled(true);
  readOnlineButton_->setEnabled(true);
}

void MainWindow::MainWindow_AboutButton_Clicked() { OpenAboutWindow(this); }

void MainWindow::MainWindow_DownloadButton_Clicked() { OpenDownloadWindow(this); }

void MainWindow::MainWindow_ReadOnlineButton_Clicked() {
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.ChapterIndex = 1;  // reading starts at the first chapter
  }
  OpenReadingWindow();
}
