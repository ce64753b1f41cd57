// The shadow on a real X server: a private Xvfb, first without and then with
// a compositing manager. Skipped where Xvfb or xcompmgr is not installed.
#include "kit/window_shadow.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "../x11_desktop.h"

namespace {

using x11_session::WaitFor;

// No window manager, and the compositor only when the test starts it.
X11Desktop& kDesktop = X11Desktop::Get({.windowManager = false, .compositor = false,
                                        .tools = {"xcompmgr"}});

// One test, in order: the compositor can only be started once per server.
TEST(ShadowOnX11Test, ShowsOnlyWithACompositorAndLetsTheMouseThrough) {
  if (!kDesktop.Ready()) GTEST_SKIP() << kDesktop.WhyNot();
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

  ASSERT_TRUE(kDesktop.StartCompositor());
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
  kDesktop.StopCompositor();
  ASSERT_TRUE(WaitFor([] { return !CompositorRunning(); }));
  owner.move(220, 170);
  EXPECT_FALSE(shadow->isVisible());
}

}  // namespace
