#include "host/plugin_manager.h"

#include <fstream>

#include "plugin_fixture.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const std::vector<PluginInfo>& list) {
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.Name);
  return names;
}

const std::string kNoPluginMessage =
    G("没有找到任何有效插件，请确认[软件目录\\plugins\\]下存在插件！\r\n\r\n[点击确认后退出软件]");

}  // namespace

using PluginManagerTest = PluginFixture;

TEST_F(PluginManagerTest, IdentityFollowsContentNotName) {
  WriteFile(dir_ / "abc", "abc");
  WriteFile(dir_ / "other name", "abc");
  WriteFile(dir_ / "abd", "abd");
  EXPECT_EQ(Plugins.ComputePluginId((dir_ / "abc").string()), "0108c2f066fd81f2");
  EXPECT_EQ(Plugins.ComputePluginId((dir_ / "other name").string()), "0108c2f066fd81f2");
  EXPECT_NE(Plugins.ComputePluginId((dir_ / "abd").string()), "0108c2f066fd81f2");
  // The digest of no bytes: d41d8cd98f00b204e9800998ecf8427e.
  WriteFile(dir_ / "empty", "");
  EXPECT_EQ(Plugins.ComputePluginId((dir_ / "empty").string()), "4dc9f0249098c82e");
}

TEST_F(PluginManagerTest, ParseInfo) {
  // YWJj = abc, YWI= = ab, YQ== = a.
  const std::string name = G("插件名称{") + "YWJj}\r\n", version = G("插件版本{") + "YWI=}\r\n",
                    author = G("插件作者{") + "YQ==}\r\n", about = G("插件说明{") + "YWJj}\r\n",
                    domains = G("域名{") + "YWI=}\r\n", key = G("插件KEY{") + "YQ==}\r\n";
  struct Case {
    std::string label, text;
    bool valid;
    std::string domains;
  } cases[] = {
      {"in order", name + version + author + about + domains + key, true, "ab"},
      {"reversed", key + domains + about + author + version + name, true, "ab"},
      {"no domain line", name + version + author + about + key, true, ""},
      {"empty author", name + version + G("插件作者{") + "}\r\n" + about, false, ""},
      {"no author line", name + version + about + domains, false, "ab"},
      {"unterminated name", version + author + about + G("插件名称{") + "YWJj}", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    PluginInfo info;
    info.Domains = "left over";
    EXPECT_EQ(Plugins.ParseInfo(c.text, info), c.valid) << c.label;
    EXPECT_EQ(info.Domains, c.domains) << c.label;
    if (c.valid) {
      EXPECT_EQ(info.Name, "abc");
      EXPECT_EQ(info.Version, "ab");
      EXPECT_EQ(info.Author, "a");
      EXPECT_EQ(info.Description, "abc");
    }
  }
}

TEST_F(PluginManagerTest, DiscoversUsableLibrariesInNameOrder) {
  Install({"Gamma", "NoAuthor", "Delta", "Beta", "NoDetails", "Alpha"});
  WriteFile(dir_ / "notes.txt", "not a plug-in");
  WriteFile(dir_ / "Broken.dll", "not a library either");
  std::filesystem::create_directory(dir_ / "folder.dll");

  for (const std::string slash : {"", "/"}) {
    Plugins.Destroy();
    DiscoverPlugins(dir_.string() + slash);
    const auto list = Listed();
    ASSERT_EQ(Names(list), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"})) << slash;
    EXPECT_EQ(list[0].Path, (dir_ / "Alpha.dll").string());
    EXPECT_EQ(list[0].FileName, "Alpha.dll");
    EXPECT_EQ(list[0].Version, "1.0");
    EXPECT_EQ(list[0].Author, "Quirevale tests");
    EXPECT_EQ(list[0].Description, G("测试用插件"));
    EXPECT_EQ(list[0].Domains, "www.alpha.example;read.shared.example");
    EXPECT_EQ(list[0].Id, Plugins.ComputePluginId(Built("Alpha").string()));
    EXPECT_EQ(list[0].Id.size(), 16u);
    EXPECT_NE(list[0].Module, nullptr);
    EXPECT_EQ(list[2].Domains, "");  // Delta has no domain line
    EXPECT_EQ(list[3].Domains, "https://www.gamma.co.uk/");  // Gamma's lines come reversed
  }
  EXPECT_EQ(recorded.messages, 0);
  EXPECT_EQ(recorded.exitCode, -1);
}

TEST_F(PluginManagerTest, NothingUsableEndsTheProgram) {
  struct Case {
    std::string label;
    std::vector<std::string> plugins;
  } cases[] = {
      {"only broken plug-ins", {"NoDetails", "NoAuthor"}},
      {"empty directory", {}},
  };
  for (const auto& c : cases) {
    recorded = {};
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Install(c.plugins);
    Discover();
    EXPECT_EQ(Listed().size(), 0u) << c.label;
    EXPECT_EQ(recorded.messages, 1) << c.label;
    EXPECT_EQ(recorded.message, kNoPluginMessage) << c.label;
    EXPECT_EQ(recorded.exitCode, 0) << c.label;
  }
  recorded = {};
  DiscoverPlugins((dir_ / "missing").string());
  EXPECT_EQ(recorded.exitCode, 0);
}

TEST_F(PluginManagerTest, WithoutAnApplicationTheMessageGoesToStderr) {
  SetAppServices(nullptr);
  EXPECT_EXIT(Discover(), testing::ExitedWithCode(0), "plugins");
}

TEST_F(PluginManagerTest, ConfiguredIdentitySelectsTheLaterCopy) {
  InstallAs({{"Alpha", "a1.dll"}, {"Beta", "b.dll"}, {"Alpha", "c1.dll"}});
  const Text alphaId = Plugins.ComputePluginId(Built("Alpha").string());
  struct Case {
    std::string label;
    Text configured;
    int engine;
  } cases[] = {
      {"two copies", alphaId, 3},
      {"the only one", Plugins.ComputePluginId(Built("Beta").string()), 2},
      {"no such plug-in", "0123456789abcdef", 0},
      {"nothing configured", "", 0},
  };
  for (const auto& c : cases) {
    Plugins.Destroy();
    EngineIndex = 0;
    ConfiguredEngineId = c.configured;
    Discover();
    EXPECT_EQ(EngineIndex.load(), c.engine) << c.label;
  }
  const auto list = Listed();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Id, alphaId);
  EXPECT_EQ(list[2].Id, alphaId);
  EXPECT_NE(list[0].Module, list[2].Module);  // two libraries, loaded separately
}

TEST_F(PluginManagerTest, ListCopiesAreIndependent) {
  Install({"Alpha", "Beta", "Gamma"});
  Discover();
  std::vector<PluginInfo> list(5);
  EXPECT_EQ(Plugins.ListPlugins(list), 3);
  ASSERT_EQ(list.size(), 3u);
  list[0].Name = "changed";
  list[1].Domains.clear();
  auto clone = Plugins.Clone();
  EXPECT_EQ(Names(Listed()), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(Listed()[1].Domains, "beta.example:8080;www.shared.example");

  Plugins.Destroy();
  EXPECT_EQ(Listed().size(), 0u);
  std::vector<PluginInfo> cloned;
  EXPECT_EQ(clone->ListPlugins(cloned), 3);
  EXPECT_EQ(clone->FindPluginByUrl("http://www.beta.example/"), 2);
}

TEST_F(PluginManagerTest, LoadAndUnload) {
  Install({"Alpha", "Beta"});
  WriteFile(dir_ / "text.dll", "text");
  EXPECT_EQ(Plugins.LoadPlugin((dir_ / "missing.dll").string()), nullptr);
  EXPECT_EQ(Plugins.LoadPlugin((dir_ / "text.dll").string()), nullptr);
  EXPECT_EQ(Plugins.LoadPlugin(""), nullptr);
  EXPECT_NE(Plugins.LoadPlugin((dir_ / "Alpha.dll").string()), nullptr);
  EXPECT_NE(Plugins.LoadPlugin((dir_ / "Beta.dll").string()), nullptr);
  EXPECT_EQ(Listed().size(), 2u);

  EXPECT_FALSE(Plugins.UnloadPlugin("alpha.dll"));  // names compare exactly
  EXPECT_TRUE(Plugins.UnloadPlugin("Alpha.dll"));
  EXPECT_FALSE(Plugins.UnloadPlugin("Alpha.dll"));
  EXPECT_EQ(Names(Listed()), std::vector<std::string>{"Beta"});
}
