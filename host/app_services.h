// What the host needs from the application around it: an error message box
// and the end of the program.
//
// The host has no windows of its own. When plug-in discovery finds nothing
// usable, the user must be told and the program must end through its normal
// exit path, both of which only the application can do. The application
// installs its implementation once, on the main thread, before it calls
// DiscoverPlugins: fill a static AppServices with a function that shows a
// modal message box with the error icon (texts are GBK; convert with the
// platform codec) and returns when the user has closed it, and a function
// that ends the program with the given exit code after running the exit
// routine; then pass its address to SetAppServices. Without that (tools,
// tests), the message goes to stderr as UTF-8 and the program ends through
// std::exit, which runs the handlers registered with atexit.
#pragma once

#include "host/types.h"

struct AppServices {
  // Shows `message` under `caption` with the error icon; returns once the
  // user has dismissed it.
  void (*showError)(const Text& caption, const Text& message) = nullptr;
  // Ends the program with `exitCode`; is not expected to return. If it does,
  // the caller simply carries on with what it has.
  void (*endProgram)(int exitCode) = nullptr;
};

// Installs the application's services (nullptr restores the defaults). The
// object must outlive every later call.
void SetAppServices(const AppServices* services);

// Calls the installed service, or the default one.
void ShowErrorMessage(const Text& caption, const Text& message);
void EndProgram(int exitCode);
