#include "app/program_entry.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/gui_message_pump.h"
#include "app/ini_settings.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/workers.h"
#include "books/bookshelf.h"
#include "host/app_services.h"
#include "host/message_pump.h"
#include "host/plugin_manager.h"
#include "kit/gdip_image.h"
#include "platform/replacing_file.h"

namespace {

void ShowErrorBox(const Text& caption, const Text& message) {
  QMessageBox box(QMessageBox::Critical, FromGbk(caption), FromGbk(message), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

const AppServices kAppServices{&ShowErrorBox, &QuitProgram};

}  // namespace

int StartProgram() {
  // Saves killed part-way leave their temporary files beside the program
  // (this version's, and the names earlier ones gave book.dat's and
  // config.ini's); a live writer's stays, as it holds a lock on it.
  platform::RemoveLeftoverTemporaries(ProgramDirectory(), {"book.dat.tmp-", "config.ini.tmp"});
  ConfigPath = ProgramDirectory() / "config.ini";
  ConfiguredEngineId = ReadIniText(ConfigPath, "Set", "engine");
  SetThemeHue(ReadIniInt(ConfigPath, "Set", "color", 0));
  auto* window = new MainWindow;
  MainWindowInstance = window;
  window->MainWindow_Created();
  if (!ProgramEnding()) window->show();
  return 0;
}

bool LoadQtTranslation() {
  static QPointer<QTranslator> loaded;
  if (loaded) return true;
  if (qApp == nullptr) return false;
  auto* translator = new QTranslator(qApp);
  const QString name = QStringLiteral("qtbase_zh_CN");
  const QString beside = QString::fromStdString((ProgramDirectory() / "translations").string());
  if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) && !translator->load(name, beside)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  loaded = translator;
  return true;
}

int RunProgram() {
  LimitMallocArenas();
  LoadQtTranslation();
  InstallGuiMessagePump();
  CreateGlobals();
  SetAppServices(&kAppServices);
  StartGdiplusModule();
  StartProgram();
  int code = ProgramEnding() ? ProgramExitCode() : QApplication::exec();
  if (ProgramEnding()) code = ProgramExitCode();

  // The exit routine. Windows first, so that nothing a worker still posts
  // finds a window; then the workers, which use what ReleaseGlobals frees.
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!w->parentWidget()) windows << w;
  for (const QPointer<QWidget>& w : windows) delete w.data();
  if (!StopAllWorkers(std::chrono::milliseconds(kWorkerStopWaitMs))) {
    // A worker is stuck inside a request beyond every time-out. Releasing
    // what it uses would crash it; end the process as it stands, but not
    // before the shelf is written: Save works from a copy taken under its
    // lock, which no worker holds while it waits on a site.
    if (Shelf) Shelf->Save();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  ReleaseGlobals();
  SetAppServices(nullptr);
  SetThreadMessagePump(nullptr);
  return code;
}
