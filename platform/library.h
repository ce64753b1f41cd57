// Loading shared libraries at run time (the plug-ins).
//
// Every symbol of a library is bound when it is loaded, so a library with an
// unresolved reference fails here rather than in the middle of a request, and
// its symbols stay private to it: two plug-ins built from the same template
// never see each other's helpers.
#pragma once

#include <string>

namespace platform {

// An opaque handle of a loaded library; nullptr is "none".
using ModuleHandle = void*;

// Loads the library at `path`; nullptr on failure. A path without a
// directory is taken relative to the working directory, never looked up in
// the system's library search path.
ModuleHandle LoadLibrary(const std::string& path);
// The address of the exported symbol `name`, or nullptr.
void* GetProcAddress(ModuleHandle module, const char* name);
// Drops one reference to the library; false when that failed.
bool FreeLibrary(ModuleHandle module);

}  // namespace platform
