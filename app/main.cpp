#include <QApplication>

#include "app/program_entry.h"
#include "platform/process_threads.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LEAK_CHECK_AT_EXIT 1
#endif
#endif

int main(int argc, char* argv[]) {
  int code = 0;
  {
    QApplication app(argc, argv);
    code = RunProgram();
  }
#ifdef QV_LEAK_CHECK_AT_EXIT
  // The leak check at exit comes after Qt's pooled threads have freed what
  // they hold (see WaitUntilNoThreadNamed).
  platform::WaitUntilNoThreadNamed(platform::kQtPooledThreadName, std::chrono::seconds(10));
#endif
  return code;
}
