// The main window's page switch, its shelf page and the details of the
// chosen search result.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeWidget>

#include "app/controls.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/shelf_canvas.h"
#include "app/program.h"
#include "app/window_openers.h"
#include "app/workers.h"
#include "host/date_time.h"
#include "host/plugin_manager.h"
#include "kit/picture_decoder.h"

namespace {

// The result list's column that holds the book's address.
constexpr int kUrlColumn = 6;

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
  shelfScrollBar_->setValue(shelfScrollBar_->value() - step * 50);
  MainWindow_ShelfScrollBar_PositionChanged();
}

void MainWindow::MainWindow_Shelf_LeftMousePressed(int, int) {}
void MainWindow::MainWindow_Shelf_MouseMoved(int, int) {}
void MainWindow::MainWindow_Shelf_DoubleClicked(int, int) {}
void MainWindow::MainWindow_Shelf_KeyReleased(int, int) {}
void MainWindow::ConfirmRemoveShelfEntry(int, int) {}
void MainWindow::OpenShelfEntry(int, int) {}
void MainWindow::StartBookshelfLoader() {}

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

void MainWindow::MainWindow_AboutButton_Clicked() { OpenAboutWindow(); }

void MainWindow::MainWindow_DownloadButton_Clicked() { OpenDownloadWindow(); }

void MainWindow::MainWindow_ReadOnlineButton_Clicked() {
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.ChapterIndex = 1;  // reading starts at the first chapter
  }
  OpenReadingWindow();
}
