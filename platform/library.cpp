#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

ModuleHandle LoadLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  // dlopen searches the library path for a bare name; a plug-in file name
  // must only ever mean that file.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  return dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

bool FreeLibrary(ModuleHandle module) {
  if (!module) return false;
  return dlclose(module) == 0;
}

}  // namespace platform
