/*
 * Sends error messages and program exit to an installed table of function pointers, or to stderr
 * and std::exit where the table or entry is null.
 */
#include "host/app_services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace {
std::atomic<const AppServices*> installed{nullptr};
}  // namespace

void SetAppServices(const AppServices* services) { installed.store(services); }

void ShowErrorMessage(const Text& caption, const Text& message) {
  // One load serves both the null test and the call, so a concurrent SetAppServices cannot swap
  // the pointer between them.
  const AppServices* services = installed.load();
  if (services && services->showError) {
    services->showError(caption, message);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", platform::GbkToUtf8(caption).c_str(),
               platform::GbkToUtf8(message).c_str());
  std::fflush(stderr);
}

void EndProgram(int exitCode) {
  const AppServices* services = installed.load();
  if (services && services->endProgram) {
    services->endProgram(exitCode);
    return;
  }
  std::exit(exitCode);
}
