/*
 * Checks that the driver's gestures travel as real touches through hit-testing and the gesture
 * recognisers, not as direct calls on the views. The driver's result says whether the finger
 * reached the view; whether a gesture was recognised shows in the log, the selection or the scroll
 * offset.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"
#include "tests/platform/uikit/TableViewFixture.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {
class UIDriverTouchesTest : public AppSandboxTest {
 protected:
  UIDriver driver;
};
}  // namespace

TEST_F(UIDriverTouchesTest, TapOnARowsLabelSelectsTheRowThroughHitTesting) {
  auto screen = UIViewController::create();
  auto table = UITableView::create(screen->view()->bounds());
  auto source = std::make_shared<ListSource>();
  // One section with two rows, so the second title sits at section 0, row 1.
  source->rows = {{"工作台", "通讯录"}};
  table->setDataSource(source);
  table->setDelegate(source);
  screen->view()->addSubview(table);
  driver.showInWindow(screen);

  ASSERT_TRUE(driver.tapText("通讯录"));
  EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath(0, 1));
  EXPECT_EQ(source->log.back(), "did-select {0, 1}");

  // A view laid over the row takes the finger: the row is not reached.
  auto cover = UIView::create(table->rectForRowAtIndexPath(NSIndexPath(0, 0)));
  screen->view()->addSubview(cover);
  EXPECT_FALSE(driver.tapText("工作台"));
  // The earlier selection is unchanged, so the blocked tap had no effect at all.
  EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath(0, 1));
}

TEST_F(UIDriverTouchesTest, LongPressPanAndSwipeGoThroughTheRecognisers) {
  auto screen = UIViewController::create();
  auto pad = UIView::create(CGRectMake(0, 100, 375, 300));
  screen->view()->addSubview(pad);
  std::vector<std::string> log;
  auto press = UILongPressGestureRecognizer::create([&](UIGestureRecognizer& r) {
    // The handler can run for several states of one press, so only the beginning is logged and a
    // press counts once.
    if (r.state() == UIGestureRecognizerStateBegan) log.push_back("press");
  });
  press->setMinimumPressDuration(1.0);
  pad->addGestureRecognizer(press);
  auto swipe = UISwipeGestureRecognizer::create([&](UIGestureRecognizer&) { log.push_back("swipe"); });
  swipe->setDirection(UISwipeGestureRecognizerDirectionUp);
  pad->addGestureRecognizer(swipe);
  auto strip = UIScrollView::create(CGRectMake(0, 450, 375, 100));
  strip->setContentSize({1125, 100});
  screen->view()->addSubview(strip);
  driver.showInWindow(screen);

  // Returns true although the press is too short for the 1.0 second minimum: the touch was
  // delivered but the recogniser did not fire.
  EXPECT_TRUE(driver.longPress(pad, 0.5));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(driver.longPress(pad, 1.0));
  EXPECT_TRUE(driver.swipe(pad, UISwipeGestureRecognizerDirectionUp));
  EXPECT_EQ(log, (std::vector<std::string>{"press", "swipe"}));
  EXPECT_TRUE(driver.pan(strip, {-150, 0}, 1.0));
  // Dragging left scrolls the content forward. It is three times the strip's width, 1125 against
  // 375, so there is room to move.
  EXPECT_GT(strip->contentOffset().x, 100);
  pad->setHidden(true);
  EXPECT_FALSE(driver.longPress(pad, 1.0));
}
