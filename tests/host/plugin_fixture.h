// Puts chosen test plug-ins into a fresh directory and loads them through
// DiscoverPlugins into the program-wide manager, with the message box and
// the program end recorded instead of shown and done.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/app_services.h"
#include "host/plugin_manager.h"
#include "platform/codepage.h"

inline std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

struct RecordedServices {
  int messages = 0;
  Text caption, message;
  int exitCode = -1;
};
inline RecordedServices recorded;

class PluginFixture : public testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("qv-plugins-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    Plugins.Destroy();
    ConfiguredEngineId.clear();
    EngineIndex = 0;
    recorded = {};
    static const AppServices services{
        [](const Text& caption, const Text& message) {
          ++recorded.messages;
          recorded.caption = caption;
          recorded.message = message;
        },
        [](int code) { recorded.exitCode = code; }};
    SetAppServices(&services);
  }

  void TearDown() override {
    SetAppServices(nullptr);
    Plugins.Destroy();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static std::filesystem::path Built(const std::string& name) {
    const char* where = std::getenv("QV_CANNED_DIR");
    return std::filesystem::path(where ? where : ".") / (name + ".dll");
  }

  // Copies each built plug-in under the given file name.
  void InstallAs(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [plugin, fileName] : files) {
      std::filesystem::copy_file(Built(plugin), dir_ / fileName);
    }
  }
  void Install(const std::vector<std::string>& plugins) {
    for (const auto& plugin : plugins) InstallAs({{plugin, plugin + ".dll"}});
  }

  void Discover() { DiscoverPlugins(dir_.string()); }

  std::vector<PluginInfo> Listed() const {
    std::vector<PluginInfo> list;
    Plugins.ListPlugins(list);
    return list;
  }

  std::filesystem::path dir_;
};
