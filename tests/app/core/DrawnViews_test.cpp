/*
 * Checks views that draw themselves or cover the screen: the badge, the arrow bubbles, the
 * thumbnail that enlarges when tapped, and the closing of open alerts and sheets. Drawing is
 * judged by reading single pixels of a rendered picture, behaviour by sending touches and then
 * looking at the view tree, the status bar and what the delegates recorded. Animations and
 * dismissals finish only when the test runs the sandbox until idle or settles the driver, so where
 * a check stands relative to those calls is part of what it proves.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/UIBadgeView.h"
#include "app/core/VTThumImageView.h"
#include "app/core/WYArrowImageTool.h"
#include "app/core/WindowManager.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

class DrawnViewsTest : public ::testing::Test {
 protected:
  // Declared before the driver, so it is built first and destroyed last; the driver lives wholly
  // within the sandbox's lifetime.
  AppSandbox sandbox;
  UIDriver driver;
};

TEST_F(DrawnViewsTest, BadgeIsDrawnFromItsCornerWhateverItsFrame) {
  auto badge = UIBadgeView::create(CGRectMake(0, 0, 120, 60));
  badge->setBadgeString("99");
  // At scale 1 a pixel is a point, so the coordinates below can be read as points.
  auto picture = badge->snapshotImage(1);
  ASSERT_TRUE(picture);
  const CGFloat tw = NSStringDrawing::sizeWithFont("99", UIFont::boldSystemFontOfSize(14)).width;
  // The badge's width follows its text, 16 points more than the bold 14-point digits with the
  // fraction cut off, and not the 120 points of its frame.
  EXPECT_EQ(badge->width(), static_cast<unsigned>(tw + 16));

  const UIColor body = picture->colorAtPixel(5, 12);
  EXPECT_NEAR(body.blue(), 1, 0.05);
  EXPECT_NEAR(body.red(), 31 / 255.0, 0.05);
  EXPECT_EQ(picture->colorAtPixel(static_cast<int>(tw + 13) + 4, 10).alpha(), 0);  // right of the badge
  EXPECT_EQ(picture->colorAtPixel(5, 30).alpha(), 0);                              // below its 21 points
  EXPECT_TRUE(badge->renderToPNG(testOutputPath("core/badge.png"), 4));
}

TEST_F(DrawnViewsTest, BadgeInASelectedRowTurnsWhiteOrItsHighlightColour) {
  auto cell = UITableViewCell::create(UITableViewCellStyleDefault, "row");
  auto badge = UIBadgeView::create(CGRectMake(0, 0, 40, 21));
  // The badge takes its state from the row it sits in, so it must be inside the cell before the
  // selection changes can show in bodyColor().
  badge->setParent(cell);
  badge->setBadgeColor(UIColor::redColor());
  EXPECT_EQ(badge->bodyColor(), UIColor::redColor());
  cell->setSelected(true, false);
  EXPECT_EQ(badge->bodyColor(), UIColor::whiteColor());
  badge->setBadgeColorHighlighted(UIColor::greenColor());
  EXPECT_EQ(badge->bodyColor(), UIColor::greenColor());
  // Selection is cleared first so that the next check shows that highlighting alone is enough to
  // switch the colour.
  cell->setSelected(false, false);
  cell->setHighlighted(true, false);
  EXPECT_EQ(badge->bodyColor(), UIColor::greenColor());
}

TEST_F(DrawnViewsTest, BubblePicturesHaveTheArrowOnTheirSide) {
  auto red = UIImage::imageWithColor(UIColor::redColor(), {10, 10});
  auto right = WYArrowImageTool::arrowRightImage(red, {60, 40});
  auto left = WYArrowImageTool::arrowLeftImage(red, {60, 40});
  ASSERT_TRUE(right && left);
  EXPECT_EQ(right->size(), CGSizeMake(60, 40));
  const CGFloat s = right->scale();
  // Turns points into pixels, since the picture has its own scale. At a scale of 2, x = 59.8
  // becomes pixel 119, the last of 120 columns.
  auto alphaAt = [s](const std::shared_ptr<UIImage>& image, CGFloat x, CGFloat y) {
    return image->colorAtPixel(static_cast<int>(x * s), static_cast<int>(y * s)).alpha();
  };
  // The next three checks walk down one column near the right edge. Only the middle one of the
  // three heights is filled, so the body ends before x = 57 and what reaches the edge there is the
  // arrow.
  EXPECT_GT(alphaAt(right, 57, 18), 0.9);  // near the tip
  EXPECT_EQ(alphaAt(right, 57, 5), 0);     // beside the body, above the arrow
  EXPECT_EQ(alphaAt(right, 57, 30), 0);    // and below it
  EXPECT_GT(alphaAt(right, 20, 20), 0.9);  // the body
  EXPECT_EQ(alphaAt(right, 0.2, 0.2), 0);  // a rounded corner
  // The left picture is the mirror image: its arrow fills the column near x = 2.5 at the same
  // height of 18.
  EXPECT_GT(alphaAt(left, 2.5, 18), 0.9);
  EXPECT_EQ(alphaAt(left, 2.5, 30), 0);
  EXPECT_GT(alphaAt(left, 59.5, 18), 0.9);  // the body reaches the other edge
  EXPECT_EQ(alphaAt(left, 59.8, 0.2), 0);
}

// Answers the thumbnail's question with a value the test can change, and records for each call
// whether an original picture was passed along.
class Asker : public VTThumImageViewDelegate {
 public:
  bool answer = true;
  std::vector<bool> askedWithOriginal;
  bool thumImageView(VTThumImageView&, const std::shared_ptr<UIImageView>& original) override {
    askedWithOriginal.push_back(static_cast<bool>(original));
    return answer;
  }
};

class ThumbnailTest : public DrawnViewsTest {
 protected:
  std::shared_ptr<UIWindow> window;
  // Base class members are built before this initializer runs, so the thumbnail is created while
  // the sandbox and driver already exist.
  std::shared_ptr<VTThumImageView> thumbnail = VTThumImageView::create(CGRectMake(40, 300, 60, 60));

  void SetUp() override {
    window = driver.showInWindow(UIViewController::create());
    // The thumbnail is added straight to the window, so its frame is in window coordinates and can
    // be compared directly with that of the enlarged picture.
    window->addSubview(thumbnail);
    thumbnail->setImage(UIImage::imageWithColor(UIColor::blueColor(), {60, 60}));
  }
  // Enlarging adds a view to the window, so an unchanged count shows that nothing was opened.
  std::size_t windowViews() const { return window->subviews().size(); }
};

TEST_F(ThumbnailTest, EnlargesTo320PointsAtTheLeftEdgeAndShrinksBack) {
  thumbnail->setOriginalPath("http://127.0.0.1:9/big.png");
  thumbnail->setOriginalImage(UIImage::imageWithColor(UIColor::redColor(), {600, 800}));
  // The enlarged width of 320 is fixed and not taken from the screen. A 375-point screen makes
  // that visible; on a 320-point one the frame check below could not tell the two apart.
  ASSERT_EQ(UIScreen::mainScreen().bounds().size.width, 375);
  ASSERT_TRUE(TouchDriver::tap(*thumbnail));
  sandbox.runUntilIdle();

  auto enlarged = thumbnail->orgImageView();
  ASSERT_TRUE(enlarged);
  EXPECT_EQ(enlarged->superview(), UIApplication::sharedApplication().windows().back());
  EXPECT_EQ(enlarged->frame(), CGRectMake(0, 0, 320, 667));
  EXPECT_EQ(enlarged->contentMode(), UIViewContentModeScaleAspectFit);
  EXPECT_EQ(enlarged->image(), thumbnail->originalImage());
  EXPECT_TRUE(UIApplication::sharedApplication().isStatusBarHidden());

  // The point lies within the 320 points of the enlarged picture but outside the thumbnail, which
  // covers x 40 to 100 and y 300 to 360.
  ASSERT_TRUE(TouchDriver::tapAt(*window, {300, 100}));  // on the enlarged picture
  // The frame has its final value as soon as the closing animation starts, so it is read before
  // the sandbox runs. The picture leaves its superview only once that has finished.
  EXPECT_EQ(enlarged->frame(), CGRectMake(40, 300, 60, 60));
  sandbox.runUntilIdle();
  EXPECT_FALSE(enlarged->superview());
  EXPECT_FALSE(UIApplication::sharedApplication().isStatusBarHidden());
}

// The thumbnail's screen may go while the picture is enlarged over the window: a tap still takes
// the picture away and brings the status bar back.
TEST_F(ThumbnailTest, ATapClosesTheEnlargedPictureOnceTheThumbnailIsGone) {
  thumbnail->setOriginalPath("http://127.0.0.1:9/big.png");
  thumbnail->setOriginalImage(UIImage::imageWithColor(UIColor::redColor(), {600, 800}));
  ASSERT_TRUE(TouchDriver::tap(*thumbnail));
  sandbox.runUntilIdle();
  // Held weakly so that the test itself does not keep the picture alive and hide how it is
  // released.
  std::weak_ptr<UIImageView> enlarged = thumbnail->orgImageView();
  ASSERT_TRUE(enlarged.lock());

  thumbnail->removeFromSuperview();
  std::weak_ptr<VTThumImageView> gone = thumbnail;
  thumbnail.reset();
  // This fails if the enlarged picture or its tap handler owns the thumbnail. The tap below then
  // has to work without it.
  ASSERT_FALSE(gone.lock());

  ASSERT_TRUE(TouchDriver::tapAt(*window, {300, 100}));
  sandbox.runUntilIdle();
  // Either outcome is accepted: the picture has been destroyed, or it still exists but is in no
  // view.
  EXPECT_FALSE(enlarged.lock() && enlarged.lock()->superview());
  EXPECT_FALSE(UIApplication::sharedApplication().isStatusBarHidden());
}

TEST_F(ThumbnailTest, WithoutAnAddressOrWithARefusalNothingHappens) {
  auto asker = std::make_shared<Asker>();
  const std::size_t before = windowViews();
  ASSERT_TRUE(TouchDriver::tap(*thumbnail));  // neither address nor delegate
  EXPECT_EQ(windowViews(), before);

  thumbnail->setDelegate(asker);
  TouchDriver::tap(*thumbnail);  // no address: the delegate is told, nothing more
  // One call, and false because no original picture has been loaded or set.
  EXPECT_EQ(asker->askedWithOriginal, std::vector<bool>{false});
  EXPECT_EQ(windowViews(), before);

  thumbnail->setOriginalPath("http://127.0.0.1:9/big.png");
  // Now there is an address, so the delegate's refusal alone keeps the picture closed.
  asker->answer = false;
  TouchDriver::tap(*thumbnail);
  EXPECT_EQ(windowViews(), before);
  EXPECT_FALSE(thumbnail->orgImageView());
}

TEST_F(ThumbnailTest, LoadsTheAddressBehindABusyIndicatorWithTheThumbnailAsPlaceholder) {
  thumbnail->setOriginalPath("http://127.0.0.1:9/big.png");  // nothing answers there
  thumbnail->showOriginalInImage();
  auto enlarged = thumbnail->orgImageView();
  ASSERT_TRUE(enlarged);
  // The sandbox has not run since the call, so the load has had no result and the small picture
  // still stands in.
  EXPECT_EQ(enlarged->image(), thumbnail->image());
  ASSERT_EQ(enlarged->subviews().size(), 1u);
  // The single subview is the busy indicator, centred in the 320 by 667 frame: 320 / 2 = 160 and
  // 667 / 2 = 333.5.
  EXPECT_EQ(enlarged->subviews()[0]->center(), CGPointMake(160, 333.5));
}

class Closed : public UIAlertViewDelegate, public UIActionSheetDelegate {
 public:
  std::vector<std::string> log;
  // Logged under a different text so that a click would add an entry and make the exact comparison
  // of the log fail.
  void alertViewClickedButtonAtIndex(UIAlertView&, long index) override { log.push_back("alert clicked " + std::to_string(index)); }
  void alertViewWillDismissWithButtonIndex(UIAlertView&, long index) override {
    log.push_back("alert " + std::to_string(index));
  }
  void actionSheetWillDismissWithButtonIndex(UIActionSheet&, long index) override {
    log.push_back("sheet " + std::to_string(index));
  }
};

TEST_F(DrawnViewsTest, ClosesOpenAlertsAndSheetsWithTheirCancelButton) {
  auto window = driver.showInWindow(UIViewController::create());
  auto closed = std::make_shared<Closed>();
  auto plain = UIView::create(CGRectMake(0, 0, 100, 100));
  window->addSubview(plain);
  auto sheet = UIActionSheet::create("分享到", closed, "取消", "", {"微信", "QQ"});
  sheet->showInView(window);
  auto alert = UIAlertView::create("提示", "确定退出？", closed, "取消", {"确定"});
  alert->show();
  // Lets both finish appearing, so that closing them is tested on views that are really on screen.
  driver.settle();
  ASSERT_TRUE(driver.frontAlert());

  WindowManager::closeModalView();
  driver.settle();

  EXPECT_FALSE(driver.frontAlert());
  EXPECT_FALSE(alert->isVisible());
  EXPECT_FALSE(sheet->isVisible());
  std::sort(closed->log.begin(), closed->log.end());  // cancelled, not clicked, in whatever order they lie
  // The alert's cancel button has index 0, while the sheet is asked for its own because its
  // position among the other buttons is the sheet's choice.
  EXPECT_EQ(closed->log, (std::vector<std::string>{"alert 0", "sheet " + std::to_string(sheet->cancelButtonIndex())}));
  EXPECT_EQ(plain->superview(), window);  // other views stay
}

}  // namespace
