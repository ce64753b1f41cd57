// The download window: the chapter list with check boxes, the file and its
// format, the number of workers, and the download itself (the chapter-list
// loader, the driver and its chapter workers run off the GUI thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <QUrl>
#include <QWidget>

#include "app/workers.h"
#include "host/types.h"

class DownloadSession;
class FlatButton;
class FrameBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTimer;
class QTreeWidget;
struct BookRecord;

// Most chapter workers one download may run at once.
constexpr int kMaxDownloadThreads = 64;

class DownloadWindow : public QWidget {
  Q_OBJECT
 public:
  explicit DownloadWindow(QWidget* parent = nullptr);
  ~DownloadWindow() override;

  // Event handlers.
  void DownloadWindow_Created();
  void DownloadWindow_TickAllMenu_Selected();
  void DownloadWindow_InvertAllMenu_Selected();
  void DownloadWindow_TickSelectedMenu_Selected();
  void DownloadWindow_InvertSelectedMenu_Selected();
  void DownloadWindow_ChapterList_RightClicked(const QPoint& globalPosition);
  // Gets the virtual-key code and the modifier state (1 Ctrl, 2 Shift,
  // 4 Alt); answers whether the key goes through.
  bool DownloadWindow_ChapterList_KeyPressed(int key, int modifiers);
  void DownloadWindow_ChapterList_DoubleClicked();
  void DownloadWindow_TxtOption_Clicked();
  void DownloadWindow_TxtLabel_LeftMouseReleased();
  void DownloadWindow_VmkOption_Clicked();
  void DownloadWindow_VmkLabel_LeftMouseReleased();
  void DownloadWindow_ChooseButton_Clicked();
  void DownloadWindow_StartButton_Clicked();
  void DownloadWindow_ProgressTimer_Tick();
  void DownloadWindow_CloseButton_Clicked();
  bool DownloadWindow_CanBeClosed();

  void SetDownloadWindowTitle(const Text& text);
  void ShowDownloadStatus(const Text& text, int32_t colour);
  void ApplyThemeToDownloadWindow();
  // The close question while a loader or a download runs; true when the
  // window may close (the running work has then been asked to stop).
  bool QueryCloseDownloadWindow();

  // Outcomes of the workers, on the GUI thread.
  void ShowChapterList(bool ok, const BookRecord& book);
  void ShowSaving();
  // `result` is the writer's, or that no ticked chapter came; `failed` the
  // number of chapters left out.
  void FinishDownload(int result, const std::filesystem::path& path, const Text& bookName, int failed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildForm();
  void SetInputsEnabled(bool enabled);
  void SetVmkChosen(bool vmk);
  bool VmkChosen() const;
  // A status that names a file: the path as the file system spells it,
  // between two GBK texts.
  void ShowDownloadStatus(const Text& before, const std::filesystem::path& path, const Text& after,
                          int32_t colour);
  // Asks before an existing file is replaced; true to go on.
  bool ConfirmReplace(const std::filesystem::path& path);
  // Asks the running loader or download to stop; nothing of it reaches
  // the window or the program-wide values afterwards.
  void StopRunningWork();

  FrameBox* mainFrame_;
  QLabel* iconBox_;
  QLabel* titleLabel_;
  FlatButton* closeButton_;
  FrameBox* listFrame_;
  QTreeWidget* chapterList_;
  FrameBox* pathFrame_;
  QLabel* pathLabel_;
  QLineEdit* pathBox_;
  FlatButton* chooseButton_;
  FrameBox* optionFrame_;
  QLabel* formatLabel_;
  FlatButton* vmkOption_;
  QLabel* vmkLabel_;
  FlatButton* txtOption_;
  QLabel* txtLabel_;
  FrameBox* threadFrame_;
  QLabel* threadLabel_;
  QLineEdit* threadBox_;
  FlatButton* startButton_;
  QLabel* statusLabel_;
  QTimer* progressTimer_;
  QMenu* menu_;
  QAction* tickAllAction_;
  QAction* invertAllAction_;
  QAction* tickSelectedAction_;
  QAction* invertSelectedAction_;

  WorkerHandle loader_;
  WorkerHandle driver_;
  std::shared_ptr<DownloadSession> session_;
  // The existing file the reader agreed to replace.
  std::filesystem::path replaceConfirmed_;
  bool closeConfirmed_ = false;
};

// The progress line: done of selected with the percentage rounded half
// away from zero to two places, and the failures when there are any.
// Nothing selected shows 0%.
Text DownloadProgressText(int done, int selected, int failed);
// A file name made from a book name: separators, control characters and
// characters file systems refuse become "_"; an empty result is "book".
// GBK in and out, walked character by character.
Text SafeFileName(const Text& bookName);

// Opens a chapter's web address; anything but http and https is refused
// (false).
bool ShellOpen(const Text& target);
// Opens a file the program wrote with its associated program through the
// desktop's opener (xdg-open), never through a shell, and returns at once.
// When the opener cannot start, crashes or reports a failure, `failed` runs
// on the GUI thread, unless `receiver` is gone by then. An opener still
// running when the program ends runs on.
void ShellRun(const std::filesystem::path& file, QObject* receiver, std::function<void()> failed);
// How many openers ShellRun started that have not ended yet.
int RunningOpeners();
// What opens web addresses; the tests put a recorder here.
extern std::function<bool(const QUrl&)> OpenUrlExternally;
