// The main window: title bar, search, result list, paging and status line.
// The book details, the page switch and the bookshelf share its form.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QList>
#include <QWidget>

#include "host/plugin_records.h"
#include "host/types.h"

class FlatButton;
class FrameBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollBar;
class QTreeWidget;
class ShelfCanvas;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Event handlers.
  void MainWindow_Created();
  bool MainWindow_CanBeClosed();
  void MainWindow_CloseButton_Clicked();
  void MainWindow_MinimiseButton_Clicked();
  // Key handlers get the virtual-key code and the modifier state (1 Ctrl,
  // 2 Shift, 4 Alt) and answer whether the key goes through.
  bool MainWindow_SearchBox_KeyPressed(int key, int modifiers);
  void MainWindow_SearchBox_GotFocus();
  void MainWindow_SearchBox_LostFocus();
  void MainWindow_SearchButton_Clicked();
  void MainWindow_PrevPageButton_Clicked();
  void MainWindow_NextPageButton_Clicked();
  bool MainWindow_PageBox_KeyPressed(int key, int modifiers);
  void MainWindow_JumpButton_Clicked();
  void MainWindow_ResultList_LostFocus();
  bool MainWindow_BookNameBox_KeyPressed(int key, int modifiers);

  void ShowMainStatus(const Text& text, int32_t colour);
  void SetMainWindowTitle(const Text& text);
  // Starts the search worker for `page` of what the search box holds now.
  // A search that is still running is superseded: it is asked to stop and
  // its results never reach the list.
  void StartSearch(int page);
  void ShowSearchResults(int code, const std::vector<SearchResult>& results, int pageCount);
  // Whether `generation` names the search started last.
  bool IsCurrentSearch(uint64_t generation) const;
  bool QueryCloseMainWindow();
  void HookMainEditBoxes();
  void ApplyThemeToMainWindow();
  // Brings the page shown into the theme's colours: the result list is
  // repainted, or the shelf's rows are re-coloured (RecolourShelfRows).
  void RefreshPageColours();
  // Gives the shelf's rows the theme's colours and redraws the shelf page
  // when it is shown.
  void RecolourShelfRows();

  // The page switch, the shelf page and the book details
  // (main_window_shelf.cpp).
  // Page 1 search, 2 favourites, 3 reading history; others show page 1.
  void ShowMainPage(int kind);
  void MainWindow_SwitchButton_Clicked();
  void MainWindow_SwitchButton_RightMouseReleased();
  void MainWindow_ShelfScrollBar_PositionChanged();
  // step: whole wheel notches, positive away from the user. The canvas's
  // own mouse buttons and moves go straight to the shelf (ShelfCanvas).
  void MainWindow_Shelf_WheelScrolled(int step);
  void MainWindow_Shelf_KeyReleased(int key, int modifiers);
  void MainWindow_ResultList_SelectionChanged();
  void MainWindow_AboutButton_Clicked();
  void MainWindow_DownloadButton_Clicked();
  void MainWindow_ReadOnlineButton_Clicked();
  // The shelf's callbacks (row 1-based, mode 1 favourites / 2 history).
  void ConfirmRemoveShelfEntry(int row, int mode);
  void OpenShelfEntry(int row, int mode);
  // What a details worker found, handed over on the GUI thread; dropped
  // unless `generation` names the selection made last.
  void ShowBookDetails(uint64_t generation, bool ok, const BookRecord& book, const QImage& cover,
                       const Text& url);
  bool IsCurrentDetails(uint64_t generation) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildForm();
  // Connects the page switch, the shelf page, the result list's choice and
  // the detail buttons (main_window_shelf.cpp).
  void ConnectShelfAndDetails();
  // Reads book.dat and refreshes the favourites on a worker, once.
  void StartBookshelfLoader();

  // Title bar.
  FrameBox* titleBar_;
  QLabel* iconBox_;
  QLabel* titleLabel_;
  FlatButton* switchButton_;
  FlatButton* aboutButton_;
  FlatButton* minimiseButton_;
  FlatButton* closeButton_;
  // Search page.
  FrameBox* searchPage_;
  FrameBox* searchBoxFrame_;
  QLineEdit* searchBox_;
  FlatButton* searchButton_;
  FrameBox* resultFrame_;
  QTreeWidget* resultList_;
  FlatButton* prevButton_;
  FlatButton* nextButton_;
  FrameBox* jumpFrame_;
  QLineEdit* pageBox_;
  FlatButton* jumpButton_;
  FrameBox* coverFrame_;
  QLabel* coverBox_;
  QLineEdit* bookNameBox_;
  QLabel* authorLabel_;
  QLineEdit* authorBox_;
  QLabel* typeLabel_;
  QLineEdit* typeBox_;
  QLabel* updatedLabel_;
  QLineEdit* updatedBox_;
  QPlainTextEdit* introBox_;
  FlatButton* downloadButton_;
  FlatButton* readOnlineButton_;
  // Shelf page.
  FrameBox* shelfPage_;
  FrameBox* shelfViewport_;
  ShelfCanvas* shelfCanvas_;
  QScrollBar* shelfScrollBar_;
  // Status bar.
  FrameBox* statusBar_;
  QLabel* statusLabel_;

  // Each search gets a new number; results of any other number are stale.
  uint64_t searchGeneration_ = 0;
  // Each chosen result gets a new number; details of any other are stale.
  uint64_t detailsGeneration_ = 0;
  // The detail boxes other than the book name, which share its key handler.
  QList<QWidget*> copyOnlyBoxes_;
  bool closeConfirmed_ = false;
};

// The exit question; true when OK is chosen.
bool ConfirmExit(QWidget* owner);
// Swallows the context menu of an edit box.
void SubclassNoContextMenu(QWidget* editBox);
