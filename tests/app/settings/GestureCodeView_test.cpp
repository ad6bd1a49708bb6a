#include "app/settings/VTGestureCodeView.h"

#include <cstdlib>
#include <vector>

#include "app/settings/VTGestureCodeViewDelegate.h"
#include "app/settings/VTGestureTipView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/settings/GestureFixture.h"
#include "tests/support/foundation/TestOutput.h"

namespace {

class StrokeRecorder final : public VTGestureCodeViewDelegate {
 public:
  void gestureCodeViewDidFinishStroke(VTGestureCodeView& view) override { codes.push_back(view.code()); }
  std::vector<std::optional<std::string>> codes;
};

// A pad of side 260 in a window, with a 60-point background picture and dot size 60 set after
// creation, as the gesture-code screen configures it: dot centres at 32.5, 130 and 227.5.
class PadTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    window = UIWindow::create();
    window->makeKeyAndVisible();
    pad = VTGestureCodeView::create({{50, 100}, {260, 260}});
    pad->setItemBackgroundImage(UIImage::imageWithColor(UIColor::whiteColor(), {60, 60}));
    pad->setCheckItemSize(60);
    pad->setDelegate(recorder);
    window->addSubview(pad);
    sandbox.runUntilIdle();
  }
  CGPoint at(CGFloat x, CGFloat y) const { return pad->convertPointToView({x, y}, nullptr); }
  CGPoint dot(int index) const {
    const CGFloat c[3] = {32.5, 130, 227.5};
    return at(c[index % 3], c[index / 3]);
  }
  void stroke(const std::vector<CGPoint>& points) {
    TouchDriver::Finger finger(*window, points.front());
    for (std::size_t i = 1; i < points.size(); ++i) finger.moveTo(points[i]);
    finger.up();
    sandbox.runUntilIdle();
  }

  UIDriver driver;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<VTGestureCodeView> pad;
  std::shared_ptr<StrokeRecorder> recorder = std::make_shared<StrokeRecorder>();
};

TEST_F(PadTest, AStrokeGivesTheVisitedDotsInOrderOnceAndThenTakesNoMore) {
  stroke({dot(4), dot(0), dot(1), dot(2), dot(5), dot(8)});
  ASSERT_EQ(recorder->codes.size(), 1u);
  EXPECT_EQ(recorder->codes[0], "401258");
  EXPECT_TRUE(pad->done());

  stroke({dot(6), dot(7)});
  EXPECT_EQ(recorder->codes.size(), 1u);
  EXPECT_EQ(pad->code(), "401258");

  pad->reset();
  EXPECT_FALSE(pad->done());
  EXPECT_EQ(pad->code(), std::nullopt);
  stroke({dot(6), dot(7)});
  ASSERT_EQ(recorder->codes.size(), 2u);
  EXPECT_EQ(recorder->codes[1], "67");
}

TEST_F(PadTest, AVisitedDotIsPassedOverAndAMissedStrokeReportsNothing) {
  stroke({dot(0), dot(1), dot(0), dot(3), dot(1)});
  ASSERT_EQ(recorder->codes.size(), 1u);
  EXPECT_EQ(recorder->codes[0], "013");

  pad->reset();
  // Between the dots' squares all the way.
  stroke({at(80, 80), at(180, 180), at(81, 179)});
  EXPECT_EQ(recorder->codes.size(), 1u);
  EXPECT_FALSE(pad->done());
}

TEST_F(PadTest, ADotAlmostOnTheWayFromTheLastDotIsTakenButNotOneExactlyOnIt) {
  const struct {
    CGPoint through;
    std::string code;
  } cases[] = {
      {{180, 40}, "012"},   // ratio about 1.0025: dot 1 is passed through on the way
      {{180, 32.5}, "02"},  // exactly on the row line: the ratio is 1, nothing is added
      {{180, 120}, "02"},   // far from the line
  };
  for (const auto& c : cases) {
    pad->reset();
    stroke({dot(0), at(c.through.x, c.through.y), dot(2)});
    EXPECT_EQ(pad->code(), c.code) << c.through.x << "," << c.through.y;
  }
}

TEST_F(PadTest, AGridTooSmallForThreeDotsPutsEveryCentreAtTheOrigin) {
  auto small = VTGestureCodeView::create({{0, 0}, {190, 300}});  // 3 x 65 > 190
  small->setDelegate(recorder);
  window->addSubview(small);
  TouchDriver::tapAt(*window, small->convertPointToView({10, 10}, nullptr));
  sandbox.runUntilIdle();
  ASSERT_EQ(recorder->codes.size(), 1u);
  EXPECT_EQ(recorder->codes[0], "0");  // every dot sits at (0, 0): the first square takes the touch
}

TEST_F(PadTest, AWarningClearsThePadLaterEvenAStrokeBegunMeanwhile) {
  stroke({dot(0), dot(1), dot(2)});
  pad->setWarning(true);
  EXPECT_TRUE(pad->isWarning());
  pad->setWarning(true);  // no second reset is scheduled
  pad->reset();
  EXPECT_FALSE(pad->isWarning());
  EXPECT_EQ(pad->code(), std::nullopt);

  TouchDriver::Finger finger(*window, dot(3));
  finger.moveTo(dot(4));
  sandbox.advance(0.4);
  finger.moveTo(dot(5));
  finger.up();
  sandbox.runUntilIdle();
  // The delayed reset emptied the path under the finger: only the dot after it counts.
  EXPECT_EQ(pad->code(), "5");
  sandbox.advance(1.0);
  EXPECT_EQ(pad->code(), "5");
}

TEST_F(PadTest, RendersDotsAndTheLineForAPersonToLookAt) {
  pad->setCheckImage(UIImage::imageNamed("gesture_check"));
  pad->setItemBackgroundImage(UIImage::imageNamed("gesture_normal"));
  pad->setStrokeColor(UIColor::colorWithRed(0.65, 0.86, 1, 1));
  pad->setBackgroundColor(UIColor::darkGrayColor());
  stroke({dot(0), dot(4), dot(8), dot(5)});
  const auto image = pad->snapshotImage(2);
  ASSERT_TRUE(image);
  EXPECT_TRUE(pad->renderToPNG(testOutputPath("settings/gesture_pad.png"), 2));
  // The line between dots 4 and 8 runs through (178.75, 178.75): the stroke colour, not the grey.
  const UIColor line = image->colorAtPixel(358, 358);
  EXPECT_GT(line.blue(), 0.9);
  EXPECT_GT(line.red(), 0.5);
}

TEST_F(PadTest, TheTipViewMarksThePassCodeAndTellsAMismatch) {
  auto tip = VTGestureTipView::create({{0, 0}, {100, 70}});
  EXPECT_EQ(tip->tipLabel()->text(), "绘制解锁图案");
  tip->setPassCode("048");
  EXPECT_EQ(tip->tipLabel()->text(), "再次绘制解锁图案");
  tip->createFail();
  EXPECT_EQ(tip->tipLabel()->text(), "图案前后不一致，请重新绘制！");
  EXPECT_EQ(tip->passCode(), "048");
  const auto image = tip->snapshotImage(2);
  ASSERT_TRUE(image);
  // Dot 0 (marked) at (32, 0)-(38, 6) is yellow; dot 1 at (47, 0) plain grey.
  EXPECT_GT(image->colorAtPixel(70, 6).red() - image->colorAtPixel(70, 6).blue(), 0.5);
  EXPECT_LT(std::abs(image->colorAtPixel(100, 6).red() - image->colorAtPixel(100, 6).blue()), 0.1);
  tip->reset();
  EXPECT_EQ(tip->passCode(), std::nullopt);
  EXPECT_EQ(tip->tipLabel()->text(), "绘制解锁图案");
}

}  // namespace
