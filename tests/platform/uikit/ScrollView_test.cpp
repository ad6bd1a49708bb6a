/*
 * Drives a scroll view with simulated touches and checks the offset it ends at and the delegate
 * calls it makes. The fixture puts a 320-point-wide view over 960 points of content in a window,
 * with a recorder as delegate that turns each callback into a string, so a test can compare whole
 * sequences. Touches enter through the window, not the view, so hit testing and gesture
 * recognition take part. Work that finishes on a later turn of the run loop shows up once the
 * touch driver or the test lets the loop run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIScrollViewDelegate.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

namespace {
// Logs callbacks as short strings in the order they arrive. Runs of scroll callbacks are folded
// into one entry, because their number depends on how many steps a movement takes.
class Recorder : public UIScrollViewDelegate {
 public:
  std::vector<std::string> calls;
  CGPoint releaseVelocity;
  // The answer to the scroll-to-top question. Asking leaves no entry in calls, so a refusal shows
  // only in what scrollToTopInView returns.
  bool allowTop = true;
  void scrollViewDidScroll(UIScrollView&) override {
    // A new entry is added only when the last one is something else, so scrolling before and after
    // the release still gives two entries.
    if (calls.empty() || calls.back() != "scroll") calls.push_back("scroll");
  }
  void scrollViewWillBeginDragging(UIScrollView&) override { calls.push_back("will-drag"); }
  void scrollViewWillEndDragging(UIScrollView&, const CGPoint& velocity, CGPoint*) override {
    releaseVelocity = velocity;
    calls.push_back("will-end-drag");
  }
  void scrollViewDidEndDragging(UIScrollView&, bool decelerate) override {
    calls.push_back(decelerate ? "end-drag+decelerate" : "end-drag");
  }
  void scrollViewWillBeginDecelerating(UIScrollView&) override { calls.push_back("will-decelerate"); }
  void scrollViewDidEndDecelerating(UIScrollView&) override { calls.push_back("end-decelerate"); }
  void scrollViewDidEndScrollingAnimation(UIScrollView&) override { calls.push_back("end-animation"); }
  bool scrollViewShouldScrollToTop(UIScrollView&) override { return allowTop; }
  void scrollViewDidScrollToTop(UIScrollView&) override { calls.push_back("at-top"); }
};
}  // namespace

class ScrollViewTest : public ::testing::Test {
 protected:
  // Content of 960 by 200 in a 320 by 200 view makes three pages side by side and no vertical
  // travel. The largest horizontal offset is 960 - 320 = 640.
  void SetUp() override {
    scroll->setContentSize({960, 200});
    scroll->setDelegate(recorder);
    window->addSubview(scroll);
  }
  // Declared first, so it is constructed before the window and views and destroyed after them.
  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UIScrollView> scroll = UIScrollView::create(CGRectMake(0, 0, 320, 200));
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ScrollViewTest, PagingPanMovesOnePageAndTellsTheDelegateInOrder) {
  scroll->setPagingEnabled(true);
  // The finger travels 100 points, less than the 160 of half a page, so it is the speed at release
  // that turns the page here.
  TouchDriver::panAt(*window, {250, 100}, {150, 100}, 0.2);
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(320, 0));
  EXPECT_GT(recorder->releaseVelocity.x, 0);  // points per millisecond, content moving right
  // The deceleration ends on the next turn of the loop, which the driver lets run.
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"will-drag", "scroll", "will-end-drag", "end-drag+decelerate",
                                      "will-decelerate", "scroll", "end-decelerate"}));
  EXPECT_FALSE(scroll->isDecelerating());

  // A slow drag of less than half a page falls back; more than half turns the page.
  TouchDriver::Finger slow(*window, {250, 100});
  // From offset 320 the drag adds 100 - 10 = 90 points, short of 160. The hold that follows takes
  // the speed out of the release, so distance alone decides and the page returns to 320.
  slow.moveTo({150, 100}, 2.0, 10);
  slow.hold(0.5);
  slow.up();
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(320, 0));
  TouchDriver::Finger far(*window, {300, 100});
  // Here the drag adds 200 - 10 = 190 points, more than 160, so the next page at 640 wins even
  // without speed.
  far.moveTo({100, 100}, 2.0, 10);
  far.hold(0.5);
  far.up();
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(640, 0));
}

TEST_F(ScrollViewTest, FreeScrollingFollowsTheFingerThenDeceleratesWithinTheContent) {
  TouchDriver::Finger finger(*window, {250, 100});
  finger.moveTo({150, 100}, 1.0, 10);
  EXPECT_EQ(scroll->contentOffset().x, 90);  // the first 10 points open the pan
  EXPECT_TRUE(scroll->isDragging());
  finger.hold(0.5);  // comes to rest before lifting: no deceleration
  finger.up();
  // Without paging the view stays where the finger left it. It would have gone back to 0 if paging
  // were on.
  EXPECT_EQ(scroll->contentOffset().x, 90);
  EXPECT_EQ(recorder->calls.back(), "end-drag");

  // A flick carries on by the deceleration rate and stops at the end of the content.
  TouchDriver::panAt(*window, {300, 100}, {20, 100}, 0.1);
  // The finger itself brings the offset to at most 90 + 280 = 370, so the rest comes from
  // deceleration, which is cut off at 960 - 320 = 640.
  EXPECT_EQ(scroll->contentOffset().x, 640);
}

TEST_F(ScrollViewTest, EdgesBounceBackOrHoldAndDisabledScrollingDoesNothing) {
  TouchDriver::Finger pull(*window, {100, 100});
  // Pulling right at offset 0 asks for -90 once the pan has opened. The view gives way by less
  // than that, hence the two bounds that follow instead of an exact number.
  pull.moveTo({200, 100}, 1.0, 10);
  EXPECT_LT(scroll->contentOffset().x, 0);  // rubber band past the start
  EXPECT_GT(scroll->contentOffset().x, -90);
  pull.hold(0.5);
  pull.up();
  // After the release the view has returned to its edge, with no further run of the loop by the
  // test itself.
  EXPECT_EQ(scroll->contentOffset().x, 0);

  // With bouncing off, the same pull is checked while the finger is still down, so the offset must
  // hold at 0 during the drag and not merely return there.
  scroll->setBounces(false);
  TouchDriver::Finger hold(*window, {100, 100});
  hold.moveTo({200, 100}, 1.0, 10);
  EXPECT_EQ(scroll->contentOffset().x, 0);
  hold.up();

  scroll->setScrollEnabled(false);
  // This flick took the view to the end of the content in the free scrolling test, so an offset of
  // 0 is due to scrolling being disabled.
  TouchDriver::panAt(*window, {300, 100}, {20, 100});
  EXPECT_EQ(scroll->contentOffset().x, 0);
}

TEST_F(ScrollViewTest, HorizontalSwipeOnAVerticalListGoesToTheSwipeRecogniser) {
  // The list fills the window below the fixture's view, from y 200 to 480, so the touches at y 300
  // and 450 land on it. Its content is as wide as the list, which leaves only vertical scrolling.
  auto list = UIScrollView::create(CGRectMake(0, 200, 320, 280));
  list->setContentSize({320, 2000});
  window->addSubview(list);
  int swipes = 0;
  auto swipe = UISwipeGestureRecognizer::create([&](UIGestureRecognizer&) { ++swipes; });
  swipe->setDirection(UISwipeGestureRecognizerDirectionLeft);
  list->addGestureRecognizer(swipe);

  TouchDriver::swipeAt(*window, {280, 300}, UISwipeGestureRecognizerDirectionLeft);
  EXPECT_EQ(swipes, 1);
  EXPECT_EQ(list->contentOffset(), CGPointZero);
  // A vertical drag is the opposite case: the list scrolls, and the swipe count stays at 1.
  TouchDriver::panAt(*window, {160, 450}, {160, 250});
  EXPECT_EQ(swipes, 1);
  EXPECT_GT(list->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, DragStartingOnAControlScrollsAndCancelsTheControl) {
  // The control covers x 200 to 300 and y 50 to 150, so the touch at {250, 100} begins on it.
  auto control = UIControl::create(CGRectMake(200, 50, 100, 100));
  scroll->addSubview(control);
  std::vector<std::string> events;
  control->addAction([&](UIControl&) { events.push_back("down"); }, UIControlEventTouchDown);
  control->addAction([&](UIControl&) { events.push_back("cancel"); }, UIControlEventTouchCancel);
  control->addAction([&](UIControl&) { events.push_back("up"); }, UIControlEventTouchUpInside);

  TouchDriver::Finger finger(*window, {250, 100});
  finger.moveTo({150, 100}, 0.5, 10);
  finger.hold(0.5);
  finger.up();
  // The control hears the touch go down first and loses it once the pan takes over. The cancel
  // replaces the up event, so a scroll that begins on a button does not press it.
  EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
  EXPECT_EQ(scroll->contentOffset().x, 90);
}

TEST_F(ScrollViewTest, OffsetsByCodeAndScrollToTop) {
  scroll->setContentOffset({100, 0}, true);
  // An animated change still reports the final offset at once. What waits for the loop is the
  // end-animation callback.
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(100, 0));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"scroll"}));
  RunLoop::runUntilIdle();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"scroll", "end-animation"}));

  scroll->scrollRectToVisible(CGRectMake(600, 0, 100, 50), false);
  // The view shows 100 to 420 and the rectangle spans 600 to 700. The shortest move puts its right
  // edge at the view's right edge: 700 - 320 = 380.
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(380, 0));
  scroll->scrollRectToVisible(CGRectMake(400, 0, 100, 50), false);  // already visible
  // At 380 the view shows 380 to 700, which already holds 400 to 500, so nothing moves.
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(380, 0));

  // The content becomes a vertical one for the scroll-to-top part. With a top inset of 20, the top
  // is at offset -20 and not at 0.
  scroll->setContentSize({320, 900});
  scroll->setContentInset(UIEdgeInsetsMake(20, 0, 0, 0));
  scroll->setContentOffset({0, 300});
  recorder->calls.clear();
  recorder->allowTop = false;
  // A delegate that refuses makes the call report that nothing was scrolled.
  EXPECT_FALSE(UIScrollView::scrollToTopInView(*window));
  recorder->allowTop = true;
  EXPECT_TRUE(UIScrollView::scrollToTopInView(*window));
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, -20));
  RunLoop::runUntilIdle();
  EXPECT_EQ(recorder->calls.back(), "at-top");

  // Two candidates: the platform scrolls neither.
  auto second = UIScrollView::create(CGRectMake(0, 250, 320, 200));
  window->addSubview(second);
  // The new view has no content size set, yet it counts as a candidate by default. Opting it out
  // leaves one candidate, and the call succeeds again.
  EXPECT_FALSE(UIScrollView::scrollToTopInView(*window));
  second->setScrollsToTop(false);
  EXPECT_TRUE(UIScrollView::scrollToTopInView(*window));
}

// A list reaching into the home indicator's band can scroll its end clear of it; one ending above
// the band, or on a phone without one, stops at its own foot.
TEST(ScrollViewHomeBand, AListReachingTheBandScrollsItsEndClearOfIt) {
  // The model is set on the shared main screen before the window and the lists are built.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  auto window = TestWindow::create(CGRectMake(0, 0, 375, 812));
  auto list = UIScrollView::create(CGRectMake(0, 88, 375, 724));
  auto shorter = UIScrollView::create(CGRectMake(0, 88, 375, 600));
  // The first list ends at 88 + 724 = 812, the foot of the screen. The shorter one ends at 88 +
  // 600 = 688, above the band that starts at 812 - 34 = 778.
  for (const auto& scroll : {list, shorter}) {
    scroll->setContentSize({375, 2000});
    window->addSubview(scroll);
  }
  EXPECT_EQ(list->adjustedContentInset().bottom, 34);
  EXPECT_EQ(list->maximumContentOffset().y, 2000 - 724 + 34);
  EXPECT_EQ(shorter->maximumContentOffset().y, 2000 - 600);
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  // Changing the model takes the 34 points away from a list that already exists, without a new
  // layout being asked for.
  EXPECT_EQ(list->maximumContentOffset().y, 2000 - 724);
}
