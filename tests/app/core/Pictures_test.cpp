/*
 * Checks the picture helpers of Utility (screenshots, watermarks, captured views and resizing) by
 * looking at the pixels they produce. The screenshot tests build a screen with showScreen, and the
 * results are judged with near for single colours and markedPixels for whole areas. The watermark
 * draws the name of the logged-in user, which SetUp stores in the shared VTSessionManager before
 * each test. Positions are written in points and multiplied by a scale where the picture has more
 * than one pixel per point.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {

// The tolerance of 0.02 is about 5 steps of 255 in each channel, enough for rounding while
// drawing. Opacity is compared too, so a colour of another alpha does not match.
bool near(const UIColor& actual, const UIColor& expected) {
  return std::fabs(actual.red() - expected.red()) < 0.02 && std::fabs(actual.green() - expected.green()) < 0.02 &&
         std::fabs(actual.blue() - expected.blue()) < 0.02 && std::fabs(actual.alpha() - expected.alpha()) < 0.02;
}

// Pixels whose colour is not white (whatever their opacity), inside a rectangle of pixels.
int markedPixels(const UIImage& image, int x0, int y0, int x1, int y1, CGFloat* darkest = nullptr) {
  // The rectangle is cut to the picture and leaves out x1 and y1, so neighbouring areas share no
  // pixels and one wholly outside gives 0.
  int count = 0;
  // Starts at white, so an area without pixels reports 1 rather than whatever the caller's
  // variable held.
  if (darkest) *darkest = 1;
  for (int y = std::max(0, y0); y < std::min(image.pixelHeight(), y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(image.pixelWidth(), x1); ++x) {
      const UIColor colour = image.colorAtPixel(x, y);
      // The lowest channel decides, since only white has all three high: pure red has a red of 1
      // but a lowest channel of 0 and counts as marked.
      const CGFloat lightest = std::min({colour.red(), colour.green(), colour.blue()});
      if (darkest) *darkest = std::min(*darkest, lightest);
      if (lightest < 0.98) ++count;
    }
  }
  return count;
}

std::shared_ptr<UIView> coloured(const CGRect& frame, const UIColor& colour) {
  auto view = UIView::create(frame);
  view->setBackgroundColor(colour);
  return view;
}

class PicturesTest : public AppSandboxTest {
 protected:
  PicturesTest() { UIApplication::sharedApplication().reset(); }
  ~PicturesTest() override { UIApplication::sharedApplication().reset(); }
  // Without a name the watermark draws nothing, so this must come before any watermark test.
  void SetUp() override { VTSessionManager::sharedInstance().setLoginUserInfo({{"name", "张三"}}); }

  // A screen such as the application shows: a bar, a list of rows and a red badge.
  std::shared_ptr<UIWindow> showScreen() {
    auto window = UIWindow::create();
    auto controller = UIViewController::create();
    UIView& root = *controller->view();
    root.setBackgroundColor(UIColor::whiteColor());
    root.addSubview(coloured({0, 0, 375, 64}, UIColor::colorWithRed(0x24 / 255.0, 0x9b / 255.0, 1, 1)));
    auto title = UILabel::create({0, 20, 375, 44});
    title->setText("消息");
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setTextColor(UIColor::whiteColor());
    title->setFont(UIFont::boldSystemFontOfSize(18));
    root.addSubview(title);
    const char* rows[] = {"审批中心：您有 3 条待办", "报表：本月销售日报", "计划执行：第二周进度"};
    for (int i = 0; i < 3; ++i) {
      // Row i spans 80 + 60i to 124 + 60i and its separator lies directly below: the first row
      // covers 80 to 124, the last 200 to 244.
      auto row = UILabel::create({16, 80.0 + 60 * i, 343, 44});
      row->setText(rows[i]);
      row->setFont(UIFont::systemFontOfSize(16));
      root.addSubview(row);
      root.addSubview(coloured({16, 124.0 + 60 * i, 343, 1}, UIColor::colorWithWhite(0.85, 1)));
    }
    // The lowest thing on the screen, ending at y = 400. The watermark test relies on everything
    // from 420 down being plain white.
    root.addSubview(coloured({20, 300, 100, 100}, UIColor::redColor()));
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    sandbox.runUntilIdle();
    return window;
  }
};

TEST_F(PicturesTest, AScreenshotShowsEveryVisibleWindowInOrder) {
  auto window = showScreen();
  auto overlay = UIWindow::create();
  overlay->setWindowLevel(UIWindowLevelAlert);
  overlay->setBackgroundColor(UIColor::clearColor());
  // The blue square covers x 60 to 100 and y 340 to 380, inside the red one, so one area shows
  // both the stacking order and the clear window letting red through.
  overlay->addSubview(coloured({60, 340, 40, 40}, UIColor::blueColor()));
  overlay->setHidden(false);
  // Never made visible. If the screenshot drew it, green would show in place of the colours
  // expected below.
  auto hidden = UIWindow::create();
  hidden->setBackgroundColor(UIColor::greenColor());

  const auto shot = Utility::screenshot();
  ASSERT_TRUE(shot);
  const CGFloat scale = UIScreen::mainScreen().scale();
  EXPECT_EQ(shot->size(), UIScreen::mainScreen().bounds().size);
  EXPECT_EQ(shot->scale(), scale);
  // Point (30, 310) is in the red square but outside the blue one; point (70, 350) is in both.
  EXPECT_TRUE(near(shot->colorAtPixel(30 * scale, 310 * scale), UIColor::redColor()));
  EXPECT_TRUE(near(shot->colorAtPixel(70 * scale, 350 * scale), UIColor::blueColor()));  // the later window on top
  EXPECT_TRUE(near(shot->colorAtPixel(200 * scale, 500 * scale), UIColor::whiteColor()));
  EXPECT_GT(markedPixels(*shot, 16 * scale, 80 * scale, 359 * scale, 124 * scale), 0);  // the first row's text
}

TEST_F(PicturesTest, AWatermarkedScreenshotShowsTheUserNameThroughThePicture) {
  const auto window = showScreen();
  const auto shot = Utility::screenshot();
  const auto marked = Utility::watermarkImage(shot, 16);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->size(), shot->size());
  expectCleanLayout(*window);
  const std::string path = testOutputPath("core/watermarked_screenshot.png");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, UIImagePNGRepresentation(marked)));

  // The empty lower part of the screen was white; now the names show faintly there, all the way down.
  const int scale = static_cast<int>(UIScreen::mainScreen().scale());
  // The baseline: with no marks before, the ones found below can only come from the watermark.
  EXPECT_EQ(markedPixels(*shot, 0, 420 * scale, 375 * scale, 667 * scale), 0);
  // The area is checked in two halves because names in the upper half alone would not prove that
  // the rows go on to the bottom edge.
  EXPECT_GT(markedPixels(*marked, 0, 420 * scale, 375 * scale, 540 * scale), 0);
  EXPECT_GT(markedPixels(*marked, 0, 540 * scale, 375 * scale, 667 * scale), 0);
  // Faintly: light grey seen through the picture at 0.8.
  CGFloat darkest = 0;
  markedPixels(*marked, 0, 420 * scale, 375 * scale, 667 * scale, &darkest);
  EXPECT_GT(darkest, 0.9);
  // Accepts the red square either with its opacity lowered to 0.8 or with a red channel above 0.9.
  EXPECT_TRUE(near(marked->colorAtPixel(30 * scale, 310 * scale), UIColor(1, 0, 0, 0.8)) ||
              marked->colorAtPixel(30 * scale, 310 * scale).red() > 0.9);
}

TEST_F(PicturesTest, AWatermarkOnAPictureShorterThanARowStillDrawsThreeNames) {
  const auto white = Utility::getWhiteImageBySize({375, 20});
  ASSERT_TRUE(white);
  EXPECT_TRUE(near(white->colorAtPixel(10, 10), UIColor::whiteColor()));
  const auto marked = Utility::watermarkImage(white, 16);
  // Pixel positions follow the scale of the watermarked picture itself, not the screen's.
  const int s = static_cast<int>(marked->scale());
  // Three columns, a third of the width apart (the first half outside the left edge).
  EXPECT_GT(markedPixels(*marked, 0, 0, 30 * s, 20 * s), 0);
  // A third of 375 is 125, so the names are centred at 0, 125 and 250; this strip and the next
  // reach 25 points to either side of the second and third centres.
  EXPECT_GT(markedPixels(*marked, 100 * s, 0, 150 * s, 20 * s), 0);
  EXPECT_GT(markedPixels(*marked, 225 * s, 0, 275 * s, 20 * s), 0);
  // The gap between the first two names must stay white, which tells separate columns from one
  // continuous smear.
  EXPECT_EQ(markedPixels(*marked, 40 * s, 0, 85 * s, 20 * s), 0);

  // Empty login information leaves no name to draw, and the picture comes through unmarked instead
  // of failing.
  VTSessionManager::sharedInstance().setLoginUserInfo({});
  EXPECT_EQ(markedPixels(*Utility::watermarkImage(white, 16), 0, 0, 375 * s, 20 * s), 0);
}

TEST_F(PicturesTest, ACapturedViewIsCutToTheRectangleAtScaleOne) {
  auto view = UIView::create({10, 10, 200, 100});
  view->addSubview(coloured({0, 0, 100, 100}, UIColor::redColor()));
  view->addSubview(coloured({100, 0, 100, 100}, UIColor::greenColor()));
  // The rectangle is in the view's own coordinates, where green starts at x = 100. Read in the
  // superview's, the view's origin of (10, 10) would shift the cut and pixel (0, 0) would not be
  // green.
  const auto right = Utility::captureView(*view, {100, 0, 100, 100});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->size(), (CGSize{100, 100}));
  EXPECT_EQ(right->scale(), 1);
  EXPECT_TRUE(near(right->colorAtPixel(0, 0), UIColor::greenColor()));
  EXPECT_TRUE(near(right->colorAtPixel(99, 99), UIColor::greenColor()));
}

TEST_F(PicturesTest, CompressionFitsTheTargetKeepingProportions) {
  // The smaller of the two ratios sets the size: 200 x 100 into 100 x 100 gives min(0.5, 1) = 0.5
  // and so 100 x 50. Small pictures are enlarged: 50 x 25 into 200 x 200 gives min(4, 8) = 4 and
  // so 200 x 100.
  const struct {
    CGSize picture, target, expected;
  } cases[] = {
      {{200, 100}, {100, 100}, {100, 50}},
      {{100, 200}, {100, 100}, {50, 100}},
      {{100, 100}, {100, 100}, {100, 100}},
      {{50, 25}, {200, 200}, {200, 100}},
  };
  for (const auto& c : cases) {
    const auto picture = UIImage::imageWithColor(UIColor::redColor(), c.picture);
    const auto fitted = Utility::imageCompressForWidth(picture, c.target);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->size(), c.expected) << c.picture.width << "x" << c.picture.height;
    // The last pixel still has the colour, so the drawing fills the new size without an empty
    // edge.
    EXPECT_TRUE(near(fitted->colorAtPixel(fitted->pixelWidth() - 1, fitted->pixelHeight() - 1), UIColor::redColor()));
  }
  EXPECT_FALSE(Utility::imageCompressForWidth(nullptr, {10, 10}));
}

}  // namespace
