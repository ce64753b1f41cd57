// The window-test fixture over the three shipped plug-ins and the local
// sites: every request the plug-ins make goes to the local site server.
#pragma once

#include <cstdlib>

#include "local_sites.h"
#include "window_test_support.h"

class SitesWindowTest : public WindowTest {
 protected:
  void InstallPlugins(const fs::path& plugins) override {
    LocalSites::Get();
    for (const char* name : {"Ashgrove.dll", "Fernquill.dll", "Tanglebrook.dll"})
      fs::create_symlink(fs::path(std::getenv("QV_BIN_DIR")) / "plugins" / name, plugins / name);
  }
  void TearDown() override {
    WindowTest::TearDown();
    ASSERT_TRUE(LocalSites::Get().Clear());
  }
};
