// The shadow on a real X server: a private Xvfb, first without and then with
// a compositing manager. Skipped where Xvfb or xcompmgr is not installed.
#include "kit/window_shadow.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "../x11_session.h"

namespace {

using x11_session::OnPath;
using x11_session::Spawn;
using x11_session::Stop;
using x11_session::WaitFor;

// Starts Xvfb on a free display, then the application on it.
class X11Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xcompmgr")) return;
    xvfb_ = x11_session::StartXServer("800x600x24");
    if (xvfb_ <= 0) return;
    static int argc = 1;
    static char name[] = "kit_window_shadow_x11_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    Stop(xcompmgr);
    Stop(xvfb_);
  }
  bool Ready() const { return app_ != nullptr; }
  pid_t xcompmgr = -1;

 private:
  pid_t xvfb_ = -1;
  std::unique_ptr<QApplication> app_;
};
auto* const kX11 = static_cast<X11Environment*>(::testing::AddGlobalTestEnvironment(new X11Environment));

// One test, in order: the compositor can only be started once per server.
TEST(ShadowOnX11Test, ShowsOnlyWithACompositorAndLetsTheMouseThrough) {
  if (!kX11->Ready()) GTEST_SKIP() << "Xvfb or xcompmgr missing";
  const QColor background(184, 196, 208);
  QWidget desk(nullptr, Qt::FramelessWindowHint);
  desk.setStyleSheet(QStringLiteral("background: %1;").arg(background.name()));
  desk.setGeometry(0, 0, 800, 600);
  desk.show();
  QWidget owner(nullptr, Qt::FramelessWindowHint);
  owner.setGeometry(200, 150, 300, 200);
  auto* button = new QPushButton(QStringLiteral("ok"), &owner);
  button->setGeometry(0, 0, 300, 200);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

  // Without a compositor the band would be opaque black: nothing is shown.
  ASSERT_FALSE(CompositorRunning());
  AttachWindowShadow(&owner);
  ShadowWindow* shadow = OwnerShadow(&owner);
  ASSERT_NE(shadow, nullptr);
  EXPECT_FALSE(shadow->isVisible());
  QTest::qWait(100);
  const QImage bare = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_EQ(bare.pixelColor(197, 250), background);

  kX11->xcompmgr = Spawn({"xcompmgr"});
  ASSERT_TRUE(WaitFor([] { return CompositorRunning(); }));
  owner.move(210, 160);  // the next move brings the shadow up
  ASSERT_TRUE(shadow->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shadow));
  EXPECT_EQ(shadow->geometry(), QRect(205, 155, 310, 210));

  // On screen the band darkens the desk by the picture's alphas.
  const int alphas[] = {15, 31, 53, 79, 111};
  QImage screen;
  // The band's window may show blank for a frame or two before its picture
  // is composited: wait for the band to be darker than the desk.
  ASSERT_TRUE(WaitFor([&] {
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QColor inner = screen.pixelColor(209, 260);
    return inner.red() < background.red() && inner.blue() < background.blue();
  }));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const QColor seen = screen.pixelColor(205 + i, 260);
    EXPECT_NEAR(seen.red(), background.red() * (255 - alphas[i]) / 255, 2);
    EXPECT_NEAR(seen.blue(), background.blue() * (255 - alphas[i]) / 255, 2);
  }
  EXPECT_EQ(screen.pixelColor(204, 260), background);

  // The shadow lies over the owner, yet the owner gets the mouse.
  shadow->raise();
  QTest::qWait(100);
  EXPECT_EQ(QApplication::widgetAt(QPoint(300, 250)), button);
  EXPECT_EQ(QApplication::widgetAt(QPoint(207, 250)), &desk);

  // The compositor goes: the kept answer follows the selection's owner, and
  // the next move takes the shadow down.
  Stop(kX11->xcompmgr);
  ASSERT_TRUE(WaitFor([] { return !CompositorRunning(); }));
  owner.move(220, 170);
  EXPECT_FALSE(shadow->isVisible());
}

}  // namespace
