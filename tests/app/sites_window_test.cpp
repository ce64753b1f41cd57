// The main window over the three shipped plug-ins and the local sites.
#include "sites_window_support.h"

namespace {

// The tests type searches into the main window and read back its status line, result list and page
// buttons, while the plug-ins fetch from the local sites. An engine is configured before Start,
// and site faults are added once the window runs. Pages hold 20 results, so page 3 opens with
// number 41.
TEST_F(SitesWindowTest, SearchAndPageThroughTheResults) {
  ConfigureEngine("Tanglebrook.dll");
  Start();
  std::vector<PluginInfo> list;
  ASSERT_EQ(Plugins.ListPlugins(list), 3);
  TypeAndEnter(U("旅人"));
  EXPECT_EQ(Status(), U(" 当前页数：1 / 3"));
  EXPECT_EQ(List()->topLevelItemCount(), 20);
  EXPECT_EQ(Column(0)[0], U("旅人手记1"));
  EXPECT_FALSE(Button("超级按钮_上一页")->isEnabled());
  EXPECT_TRUE(Button("超级按钮_下一页")->isEnabled());

  Click("超级按钮_下一页");
  EXPECT_EQ(Status(), U(" 当前页数：2 / 3"));
  EXPECT_TRUE(Button("超级按钮_上一页")->isEnabled());
  EXPECT_TRUE(Button("超级按钮_下一页")->isEnabled());

  Click("超级按钮_下一页");
  EXPECT_EQ(Status(), U(" 当前页数：3 / 3"));
  ASSERT_GE(List()->topLevelItemCount(), 1);
  EXPECT_LE(List()->topLevelItemCount(), 20);
  EXPECT_EQ(Column(0)[0], U("旅人手记41"));
  EXPECT_TRUE(Button("超级按钮_上一页")->isEnabled());
  EXPECT_FALSE(Button("超级按钮_下一页")->isEnabled());
}

TEST_F(SitesWindowTest, NothingFoundAndAFailingSite) {
  Start();
  TypeAndEnter(U("没有这样一本书"));
  EXPECT_EQ(Status(), U(" 哎呀呀，找不到这本书哎，换一个关键词试试吧.."));
  EXPECT_EQ(StatusColour(), 0x606060);
  Stop();

  // With one engine chosen its failure is shown as such.
  ConfigureEngine("Tanglebrook.dll");
  Start();
  // Confirms that the configured engine was picked up; otherwise the fault on this one site might
  // not decide the outcome.
  ASSERT_EQ(EngineIndex.load(), 3);
  ASSERT_TRUE(LocalSites::Get().AddFault("reset", "https://www.tanglebrook.example/*"));
  TypeAndEnter(U("旅人"));
  EXPECT_EQ(Status(), U(" 搜索失败了呀，你再试试看行不行.."));
  EXPECT_EQ(StatusColour(), 255);
  EXPECT_EQ(List()->topLevelItemCount(), 0);
}

TEST_F(SitesWindowTest, OnlyTheLastOfTwoQuickSearchesFillsTheList) {
  ConfigureEngine("Tanglebrook.dll");
  Start();
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=1.5", "https://www.tanglebrook.example/*page=1*"));
  SearchBox()->setText(U("旅人"));
  // TypeAndEnter would wait for the search to settle, so the key is sent alone to leave it
  // running.
  QTest::keyClick(SearchBox(), Qt::Key_Return);
  // Gives the first request time to meet the slow rule before Clear drops it, so its answer comes
  // after the second search has begun.
  QTest::qWait(200);
  ASSERT_TRUE(LocalSites::Get().Clear());
  TypeAndEnter(U("星河"));  // settles only when the slow search has ended too
  EXPECT_EQ(Column(0), QStringList({U("星河渡口")}));
  EXPECT_EQ(Status(), U(" 当前页数：1 / 1"));
}

}  // namespace
