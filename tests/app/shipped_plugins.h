// Window tests over the three shipped plug-ins and the local sites.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "local_sites.h"

// Starts the local sites (once per test program) and links the built
// plug-ins into `plugins`.
inline void InstallShippedPlugins(const std::filesystem::path& plugins) {
  LocalSites::Get();
  for (const char* name : {"Ashgrove.dll", "Fernquill.dll", "Tanglebrook.dll"})
    std::filesystem::create_symlink(std::filesystem::path(std::getenv("QV_BIN_DIR")) / "plugins" / name,
                                    plugins / name);
}
