/*
 * Attaches a shadow window to an owner widget and checks where it lies, when it is visible and
 * which pixels it paints. AttachWindowShadow or SetWindowShadow sets the shadow up, OwnerShadow
 * finds it again, and Shown grabs it as an image for the alpha and colour checks. One
 * QApplication, started by a test environment before the first test, serves the whole run, while
 * the fixture makes a fresh owner for each test. Expected rectangles follow one rule: the owner's
 * origin minus the shadow size, and its width and height plus twice that size. The last two tests
 * check the colour and path helpers without a window.
 */
#include "kit/window_shadow.h"

#include <memory>
#include <vector>

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

#include "kit/gdip_image.h"
#include "platform/process_threads.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are static
    // and outlive SetUp.
    static int argc = 1;
    static char name[] = "kit_window_shadow_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    StartGdiplusModule();
  }
  void TearDown() override {
    // The two shared pictures go while the application still exists, and their pointers are
    // cleared so that nothing later can reach a destroyed image.
    GdipImage::Destroy(ShadowImage5);
    GdipImage::Destroy(ShadowImage10);
    ShadowImage5 = ShadowImage10 = nullptr;
    app_.reset();
    // The leak check at exit must come after Qt's pooled threads have freed
    // their thread data.
    EXPECT_TRUE(platform::WaitUntilNoThreadNamed(platform::kQtPooledThreadName, std::chrono::seconds(30)));
  }

 private:
  std::unique_ptr<QApplication> app_;
};
// Registered during static initialisation, before the test runner starts; googletest takes
// ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// What the shadow window shows, unpremultiplied.
QImage Shown(ShadowWindow* shadow) {
  // ARGB32 holds colour not scaled by alpha, so a red ring of alpha 100 reads as red near 255, not
  // near 100.
  return shadow->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a frame the widget's geometry is its whole outline, so shadow rectangles can be
    // worked out from these numbers. The owner starts hidden; tests show it when they need to.
    owner_ = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    owner_->setGeometry(100, 100, 300, 200);
  }
  // Looked up afresh on each call, so it gives null once the shadow has been removed.
  ShadowWindow* Shadow() { return OwnerShadow(owner_.get()); }
  std::unique_ptr<QWidget> owner_;
};

TEST_F(ShadowTest, CoversTheOwnerAndReachesBeyondItBySize) {
  const struct {
    QRect owner;
    int size;
    QRect shadow;
  } cases[] = {
      {{100, 100, 300, 200}, 5, {95, 95, 310, 210}},
      {{0, 0, 640, 480}, 10, {-10, -10, 660, 500}},
      {{50, 60, 120, 90}, 7, {43, 53, 134, 104}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    QWidget owner(nullptr, Qt::FramelessWindowHint);
    owner.setGeometry(c.owner);
    owner.show();
    // The owner is already visible here, so attaching has to place and show the shadow itself,
    // with no later show event to do it. For size 7 the origin 50,60 becomes 43,53 and the width
    // 120 becomes 134.
    EXPECT_EQ(AttachWindowShadow(&owner, 0, c.size), 1);
    ShadowWindow* shadow = OwnerShadow(&owner);
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_EQ(shadow->geometry(), c.shadow);
    EXPECT_EQ(Shown(shadow).size(), c.shadow.size());
  }
}

// Along the middle of every edge the band shows `profile` from the outer edge
// inwards in `rgb`; everything over the owner and the outermost corner pixels
// stay fully transparent.
TEST_F(ShadowTest, DrawsTheBandWithItsAlphaProfileAndLeavesTheOwnerClear) {
  // Colour as well as size picks the look: size 5 in black expects the uneven 15, 31, 53 and so
  // on, while size 5 in red climbs evenly by 20. Colours carry red in the low byte, so 0x0000FF is
  // red.
  const struct {
    const char* name;
    uint32_t colour;
    int size;
    std::vector<int> profile;
    QRgb rgb;
  } cases[] = {
      {"first picture", 0, 5, {15, 31, 53, 79, 111}, qRgb(0, 0, 0)},
      {"second picture", 0, 10, {11, 19, 28, 40, 53, 68, 85, 105, 122, 137}, qRgb(0, 0, 0)},
      {"black rings", 0, 7, {14, 28, 42, 56, 70, 84, 98}, qRgb(0, 0, 0)},
      {"red rings", 0x0000FF, 5, {20, 40, 60, 80, 100}, qRgb(255, 0, 0)},
      {"blue rings", 0xFF0000, 10, {15, 30, 45, 60, 75, 90, 105, 120, 135, 150}, qRgb(0, 0, 255)},
  };
  owner_->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same owner serves all the cases, so from the second on this restyles an existing shadow.
    AttachWindowShadow(owner_.get(), c.colour, c.size);
    const QImage shown = Shown(Shadow());
    const int s = c.size, w = shown.width(), h = shown.height();
    ASSERT_EQ(shown.size(), QSize(300 + 2 * s, 200 + 2 * s));
    for (int i = 0; i < s; ++i) {
      SCOPED_TRACE(i);
      // One point on each side, i pixels in from the outer edge. With size 5 the image is 310
      // wide, so i = 4 reads x = 4 and x = 305, the pixels next to the owner.
      const QPoint edges[] = {{i, h / 2}, {w - 1 - i, h / 2}, {w / 2, i}, {w / 2, h - 1 - i}};
      for (const QPoint& p : edges) {
        const QRgb pixel = shown.pixel(p);
        EXPECT_NEAR(qAlpha(pixel), c.profile[i], 1) << p.x() << "," << p.y();
        // Faint pixels lose colour precision when the alpha is divided out: one premultiplied step
        // is 17 levels at alpha 15, but about 6 at alpha 40, within the tolerance of 8.
        if (qAlpha(pixel) >= 40) {
          EXPECT_NEAR(qRed(pixel), qRed(c.rgb), 8);
          EXPECT_NEAR(qGreen(pixel), qGreen(c.rgb), 8);
          EXPECT_NEAR(qBlue(pixel), qBlue(c.rgb), 8);
        }
      }
    }
    // Counting gives one failure with a total instead of up to 60000 separate ones.
    int opaqueOverOwner = 0;
    for (int y = s; y < h - s; ++y)
      for (int x = s; x < w - s; ++x) opaqueOverOwner += qAlpha(shown.pixel(x, y)) != 0;
    EXPECT_EQ(opaqueOverOwner, 0);
    for (const QPoint& corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
      EXPECT_EQ(qAlpha(shown.pixel(corner)), 0);
  }
}

// The built-in pictures keep their corners at their own size at any window
// size: each 20 x 20 corner of the shadow is the picture's corner.
TEST_F(ShadowTest, BuiltInPicturesKeepTheirCorners) {
  owner_->show();
  for (const auto& [size, path] : {std::pair{5, ":/kit/pictures/shadow_5.png"},
                                   std::pair{10, ":/kit/pictures/shadow_10.png"}}) {
    SCOPED_TRACE(size);
    const QImage picture = QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
    // The corner offsets of 80 below rely on this size; a picture that failed to load would be 0 x
    // 0 and stop here.
    ASSERT_EQ(picture.size(), QSize(100, 100));
    AttachWindowShadow(owner_.get(), 0, size);
    const QImage shown = Shown(Shadow());
    const int w = shown.width(), h = shown.height();
    for (const QPoint& at : {QPoint(0, 0), QPoint(80, 0), QPoint(0, 80), QPoint(80, 80)}) {
      // Offset 80 in the picture maps to the last 20 pixels of the shadow: with size 5, x = 290 of
      // 310 and y = 190 of 210. Only alpha is compared.
      const QPoint to(at.x() ? w - 20 : 0, at.y() ? h - 20 : 0);
      int differing = 0;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
          differing += qAlpha(picture.pixel(at.x() + x, at.y() + y)) != qAlpha(shown.pixel(to.x() + x, to.y() + y));
      EXPECT_EQ(differing, 0) << at.x() << "," << at.y();
    }
  }
}

TEST_F(ShadowTest, FollowsTheOwnerThroughMoveResizeHideAndShow) {
  AttachWindowShadow(owner_.get());
  ShadowWindow* shadow = Shadow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_FALSE(shadow->isVisible());  // the owner is not shown yet

  owner_->show();
  EXPECT_TRUE(shadow->isVisible());
  EXPECT_EQ(shadow->geometry(), QRect(95, 95, 310, 210));

  owner_->move(400, 300);
  EXPECT_EQ(shadow->geometry(), QRect(395, 295, 310, 210));

  owner_->resize(500, 120);
  EXPECT_EQ(shadow->geometry(), QRect(395, 295, 510, 130));
  const QImage shown = Shown(shadow);
  ASSERT_EQ(shown.size(), QSize(510, 130));
  // The owner now covers x = 5 to 504, so the right band is 505 to 509, from alpha 111 beside the
  // owner down to 15 outside.
  EXPECT_EQ(qAlpha(shown.pixel(509, 65)), 15);  // the band sits at the new right edge
  EXPECT_EQ(qAlpha(shown.pixel(505, 65)), 111);
  EXPECT_EQ(qAlpha(shown.pixel(504, 65)), 0);

  owner_->hide();
  EXPECT_FALSE(shadow->isVisible());
  // A move while hidden must not bring the shadow back, yet the next show has to use the new
  // position.
  owner_->move(200, 150);
  EXPECT_FALSE(shadow->isVisible());
  owner_->show();
  EXPECT_TRUE(shadow->isVisible());
  EXPECT_EQ(shadow->geometry(), QRect(195, 145, 510, 130));

  owner_->showMinimized();
  EXPECT_FALSE(shadow->isVisible());
  owner_->showNormal();
  EXPECT_TRUE(shadow->isVisible());
  owner_->showMaximized();
  EXPECT_FALSE(shadow->isVisible());
  owner_->showNormal();
  // Set explicitly, so the final rectangle does not depend on what geometry showNormal restores.
  owner_->setGeometry(10, 20, 300, 200);
  EXPECT_TRUE(shadow->isVisible());
  EXPECT_EQ(shadow->geometry(), QRect(5, 15, 310, 210));
}

TEST_F(ShadowTest, AttachingAgainChangesColourAndSizeOfTheOneShadow) {
  owner_->show();
  AttachWindowShadow(owner_.get());
  ShadowWindow* first = Shadow();
  EXPECT_EQ(AttachWindowShadow(owner_.get(), 0x0000FF, 7), 1);
  EXPECT_EQ(Shadow(), first);
  EXPECT_EQ(owner_->findChildren<ShadowWindow*>().size(), 1);
  EXPECT_EQ(first->property(kShadowColorProperty).toUInt(), 0x0000FFu);
  EXPECT_EQ(first->property(kShadowSizeProperty).toInt(), 7);
  EXPECT_EQ(first->geometry(), QRect(93, 93, 314, 214));
  // With size 7 the left band is x = 0 to 6, so this is its innermost and strongest pixel.
  EXPECT_EQ(qRed(Shown(first).pixel(6, 100)), 255);
}

TEST_F(ShadowTest, SizeZeroRemovesTheShadowAndAFreshOneFollowsAgain) {
  owner_->show();
  AttachWindowShadow(owner_.get());
  EXPECT_EQ(SetWindowShadow(owner_.get(), 0, 0), 0);
  EXPECT_EQ(Shadow(), nullptr);
  // The shadow must have left the owner's children by the time the call returns; a deletion put
  // off to the event loop with the parent kept would fail here.
  EXPECT_TRUE(owner_->findChildren<ShadowWindow*>().isEmpty());
  owner_->move(120, 130);  // nothing left to follow

  EXPECT_EQ(SetWindowShadow(owner_.get(), 0), 1);  // without a size: 5
  ASSERT_NE(Shadow(), nullptr);
  owner_->move(150, 160);
  EXPECT_EQ(Shadow()->geometry(), QRect(145, 155, 310, 210));
}

TEST_F(ShadowTest, WithoutAnOwnerNothingIsAttached) {
  EXPECT_EQ(AttachWindowShadow(nullptr), 0);
  EXPECT_EQ(CreateShadowWindow(nullptr), nullptr);
}

// A move keeps the drawn picture; a new size, colour or shadow size draws it
// again.
TEST_F(ShadowTest, OnlyANewSizeOrLookRedrawsThePicture) {
  owner_->show();
  AttachWindowShadow(owner_.get());
  ShadowWindow* shadow = Shadow();
  // A cache key changes when an image is replaced or painted on, so an equal key shows that the
  // picture was not redrawn.
  const qint64 first = shadow->Picture().cacheKey();
  owner_->move(300, 250);
  owner_->move(310, 260);
  EXPECT_EQ(shadow->geometry(), QRect(305, 255, 310, 210));
  EXPECT_EQ(shadow->Picture().cacheKey(), first);
  owner_->resize(320, 200);
  const qint64 resized = shadow->Picture().cacheKey();
  EXPECT_NE(resized, first);
  EXPECT_EQ(shadow->Picture().size(), QSize(330, 210));
  // Size 5 is unchanged, so the colour alone must cause the redraw.
  AttachWindowShadow(owner_.get(), 0x0000FF, 5);
  EXPECT_NE(shadow->Picture().cacheKey(), resized);
  EXPECT_EQ(qRed(Shown(shadow).pixel(4, 100)), 255);
}

// Sizes up to 2^31 - 1 come in unchecked: the geometry is worked out without
// overflow, a shadow no window could be stays hidden, and rings that would
// have alpha 0 (past 150 pixels) or lie beyond the middle are not drawn.
TEST_F(ShadowTest, HugeSizesNeitherOverflowNorDrawForEver) {
  owner_->show();
  const struct {
    int size;
    bool shown;
  } cases[] = {{2147483647, false}, {1073741824, false}, {8388600, false}, {200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(AttachWindowShadow(owner_.get(), 0x00FF00, c.size), 1);
    EXPECT_EQ(Shadow()->isVisible(), c.shown);
    // The expected rectangle is itself worked out in int and would overflow for the huge sizes, so
    // it is checked for 200 alone: -100,-100 and 700 x 600.
    if (c.shown) {
      EXPECT_EQ(Shadow()->geometry(), QRect(100 - c.size, 100 - c.size, 300 + 2 * c.size, 200 + 2 * c.size));
      const QImage shown = Shown(Shadow());
      int opaque = 0;
      // Every seventh pixel each way means 8600 reads instead of 420000.
      for (int y = 0; y < shown.height(); y += 7)
        for (int x = 0; x < shown.width(); x += 7) opaque += qAlpha(shown.pixel(x, y)) != 0;
      EXPECT_EQ(opaque, 0);
    }
  }
  // Drawn by hand at a small size: 2^31 - 1 rings are not walked.
  AttachWindowShadow(owner_.get(), 0x00FF00, 2147483647);
  // The width and height are those of the whole picture, band included, not of the owner.
  RenderShadow(owner_.get(), 64, 48);
  EXPECT_EQ(Shadow()->Picture().size(), QSize(64, 48));
}

TEST(ShadowGeometryTest, ColourRefToArgbSwapsRedAndBlue) {
  // The low byte 0x11 is red and moves to the third byte, 0x33 is blue and moves to the lowest,
  // and the alpha goes on top.
  EXPECT_EQ(ColourRefToArgb(0x00332211, 0x80), 0x80112233u);
  EXPECT_EQ(ColourRefToArgb(0x000000FF, 255), 0xFFFF0000u);
}

TEST(ShadowGeometryTest, RoundRectPathKeepsItsBoundsAndRoundsItsCorners) {
  const QPainterPath round = CreateRoundRectPath(10, 20, 100, 50, 4);
  EXPECT_EQ(round.boundingRect(), QRectF(10, 20, 100, 50));
  // With radius 4 the corner's arc is centred on (14, 24); this point is about 4.95 away, so it
  // falls outside the curve. With radius 0 the same point is inside.
  EXPECT_FALSE(round.contains(QPointF(10.5, 20.5)));
  EXPECT_TRUE(round.contains(QPointF(60, 45)));
  const QPainterPath square = CreateRoundRectPath(10, 20, 100, 50, 0);
  EXPECT_TRUE(square.contains(QPointF(10.5, 20.5)));
  // The radius is held to 100, so a huge one still leaves a path in bounds.
  EXPECT_EQ(CreateRoundRectPath(0, 0, 400, 400, 5000).boundingRect(), QRectF(0, 0, 400, 400));
}

}  // namespace
