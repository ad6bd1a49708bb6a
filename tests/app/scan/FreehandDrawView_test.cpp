/*
 * Draws on a canvas with simulated touches and reads pixels back to see where ink landed. Touches
 * go in through TouchDriver, the canvas turns them into strokes and tells its delegate, and the
 * tests compare the rendered picture, the stroke count and the delegate's tally. The fixture makes
 * a new canvas and counter for each test, so both counts start from zero.
 */
#include <gtest/gtest.h>

#include "app/scan/FreehandDrawView.h"
#include "app/scan/FreehandDrawViewDelegate.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"

namespace {

const UIColor kInk{0, 0, 1, 1};

class EndCounter final : public FreehandDrawViewDelegate {
 public:
  void drawViewDidEndDraw(FreehandDrawView&) override { ++ends; }
  int ends = 0;
};

// A 100 by 100 white canvas as the root of its own tree.
class FreehandDrawViewTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    canvas = FreehandDrawView::create(CGRectMake(0, 0, 100, 100));
    canvas->loadImage(UIImage::imageWithColor(UIColor::whiteColor(), {100, 100}, 1));
    canvas->setLineColor(kInk);
    canvas->setDelegate(counter);
  }
  // Takes points and scales them to pixels, so a probe names the same spot whatever scale the
  // picture has. The colour match is exact, so a blended edge pixel counts as not inked; probe
  // well inside or well outside a line.
  bool inked(double x, double y) {
    auto image = canvas->image();
    return image->colorAtPixel(static_cast<int>(x * image->scale()), static_cast<int>(y * image->scale())) ==
           kInk;
  }
  std::shared_ptr<FreehandDrawView> canvas;
  std::shared_ptr<EndCounter> counter = std::make_shared<EndCounter>();
};

TEST_F(FreehandDrawViewTest, TheWidthAppliesToStrokesBegunAfterItIsSet) {
  ASSERT_TRUE(TouchDriver::panAt(*canvas, {10, 30}, {90, 30}));
  canvas->setLineWidth(12);
  ASSERT_TRUE(TouchDriver::panAt(*canvas, {10, 70}, {90, 70}));
  EXPECT_EQ(counter->ends, 2);
  EXPECT_TRUE(inked(50, 30));
  EXPECT_FALSE(inked(50, 34)) << "the first stroke keeps its 2 points";
  // A 12-point line along y = 70 covers about 64 to 76, so 66 and 74 lie inside it and 78 lies
  // outside.
  EXPECT_TRUE(inked(50, 74));
  EXPECT_TRUE(inked(50, 66));
  EXPECT_FALSE(inked(50, 78));
}

TEST_F(FreehandDrawViewTest, ATapLeavesADotAndASecondFingerDrawsNothing) {
  canvas->setLineWidth(6);
  ASSERT_TRUE(TouchDriver::tapAt(*canvas, {40, 40}));
  EXPECT_TRUE(inked(40, 40));
  EXPECT_EQ(canvas->strokeCount(), 1u);

  canvas->setMultipleTouchEnabled(true);
  {
    // Both fingers are down together and the second one moves first, so the stroke must belong to
    // the finger that landed first, not to the first that moved.
    TouchDriver::Finger first(*canvas, {10, 80});
    TouchDriver::Finger second(*canvas, {60, 10});
    second.moveTo({60, 30});
    first.moveTo({30, 80});
    second.up();
    first.up();
  }
  EXPECT_EQ(canvas->strokeCount(), 2u);
  EXPECT_EQ(counter->ends, 2);
  EXPECT_TRUE(inked(20, 80));
  EXPECT_FALSE(inked(60, 20));
}

TEST_F(FreehandDrawViewTest, LoadingAPictureOrClearingForgetsTheStrokes) {
  ASSERT_TRUE(TouchDriver::panAt(*canvas, {10, 30}, {90, 30}));
  EXPECT_TRUE(canvas->canUndo());
  canvas->loadImage(UIImage::imageWithColor(UIColor::whiteColor(), {100, 100}, 1));
  EXPECT_FALSE(canvas->canUndo());
  EXPECT_FALSE(inked(50, 30));

  ASSERT_TRUE(TouchDriver::panAt(*canvas, {10, 30}, {90, 30}));
  canvas->clear();
  EXPECT_FALSE(canvas->canUndo());
  EXPECT_FALSE(canvas->backgroundImage());
  EXPECT_TRUE(canvas->image()->colorAtPixel(100, 60).isClear()) << "no background either";
  canvas->undoLatestStep();  // nothing to undo: nothing happens
  EXPECT_EQ(FreehandDrawView::create()->image(), nullptr) << "an empty canvas has no picture";
}

}  // namespace
