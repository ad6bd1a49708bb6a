// The stack controller's back-swipe rules and status bar, driven by a finger from the screen's edge.
#include <gtest/gtest.h>

#include "app/core/LeavingRule.h"
#include "app/signin/QNNavController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIScreenEdgePanGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

class Screen : public UIViewController {
 public:
  explicit Screen(UIStatusBarStyle style = UIStatusBarStyleDefault) : style_(style) {}
  void viewDidLoad() override { view()->setBackgroundColor(UIColor::whiteColor()); }
  UIStatusBarStyle preferredStatusBarStyle() const override { return style_; }

 private:
  UIStatusBarStyle style_;
};

class QNNavControllerTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    root = std::make_shared<Screen>();
    stack = QNNavController::create(root);
    window = driver.showInWindow(stack);
  }

  // A finger from the left edge (or from `startX`) two thirds across the screen.
  void swipeBack(CGFloat startX = 4) {
    TouchDriver::panAt(*window, {startX, 300}, {260, 300});
    driver.settle();
  }

  UIDriver driver;
  std::shared_ptr<Screen> root;
  std::shared_ptr<QNNavController> stack;
  std::shared_ptr<UIWindow> window;
};

TEST_F(QNNavControllerTest, TheSwipeNeverStartsOnTheFirstScreen) {
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());
  swipeBack();
  EXPECT_EQ(stack->viewControllers().size(), 1u);
  EXPECT_NE(stack->interactivePopGestureRecognizer()->state(), UIGestureRecognizerStateEnded);
}

TEST_F(QNNavControllerTest, APushTurnsTheSwipeOffUntilTheScreenIsShownThenItPops) {
  auto second = std::make_shared<Screen>();
  stack->pushViewController(second, true);
  EXPECT_FALSE(stack->isInteractivePopGestureEnabled());
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());

  driver.settle();  // the pushed screen has been shown
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());
  EXPECT_TRUE(stack->interactivePopGestureCanBegin());

  swipeBack(200);  // from the middle: not the edge gesture
  EXPECT_EQ(stack->topViewController(), second);

  swipeBack();
  EXPECT_EQ(stack->topViewController(), root);
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());
  swipeBack();
  EXPECT_EQ(stack->viewControllers().size(), 1u);
}

TEST_F(QNNavControllerTest, PopsToTheRootOrAScreenTurnTheSwipeOffUntilShown) {
  auto second = std::make_shared<Screen>();
  auto third = std::make_shared<Screen>();
  auto fourth = std::make_shared<Screen>();
  for (auto& screen : {second, third, fourth}) {
    stack->pushViewController(screen, false);
    driver.settle();
  }

  const auto removed = stack->popToViewController(second, true);
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_FALSE(stack->isInteractivePopGestureEnabled());
  driver.settle();
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());

  EXPECT_EQ(stack->popToRootViewControllerAnimated(true).size(), 1u);
  EXPECT_FALSE(stack->isInteractivePopGestureEnabled());
  driver.settle();
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());
}

TEST_F(QNNavControllerTest, AnOperationThatMovesNothingLeavesTheSwipeOn) {
  auto second = std::make_shared<Screen>();
  stack->pushViewController(second, false);
  driver.settle();

  // Nothing is shown after these, so nothing would turn the swipe on again.
  EXPECT_TRUE(stack->popToViewController(second, true).empty());
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());
  stack->pushViewController(second, true);  // already in the stack: refused
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());

  swipeBack();
  EXPECT_EQ(stack->topViewController(), root);
  EXPECT_TRUE(stack->popToRootViewControllerAnimated(true).empty());
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());
}

// A stack given a screen before it is first shown (a start page opened on a tab not yet loaded): the
// push turned the swipe off while no delegate listened, so showing the stack must turn it on again.
TEST_F(QNNavControllerTest, AScreenPushedBeforeTheStackIsShownCanBeSwipedBack) {
  auto first = std::make_shared<Screen>();
  auto later = QNNavController::create(first);
  auto pushed = std::make_shared<Screen>();
  later->pushViewController(pushed, false);
  driver.settle();
  ASSERT_FALSE(later->isViewLoaded());

  window->setRootViewController(later);
  driver.settle();
  EXPECT_TRUE(later->isInteractivePopGestureEnabled());
  swipeBack();
  EXPECT_EQ(later->topViewController(), first);
}

TEST_F(QNNavControllerTest, TheTopScreenChoosesTheStatusBarStyle) {
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleDefault);
  stack->pushViewController(std::make_shared<Screen>(UIStatusBarStyleLightContent), true);
  driver.settle();
  EXPECT_EQ(stack->childViewControllerForStatusBarStyle(), stack->topViewController());
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleLightContent);
  driver.tapBack();
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleDefault);
}

// A screen that rules how it is left, as the web page (its own swipe while it has history) and the
// screens whose back does more than pop them do.
class RuledScreen : public Screen, public LeavingRule {
 public:
  explicit RuledScreen(BackSwipe rule) : rule_(rule) {}
  BackSwipe backSwipe() const override { return rule_; }
  void swipeBack() override { ++backs; }
  int backs = 0;

 private:
  BackSwipe rule_;
};

// The fault: the page turned the stack's swipe off by hand, and the next screen shown over it
// turned it on again, so a swipe closed the page instead of going back in it.
TEST_F(QNNavControllerTest, AScreenThatKeepsTheSwipeKeepsItAfterAnotherWasShownOverIt) {
  auto page = std::make_shared<RuledScreen>(LeavingRule::BackSwipe::None);
  stack->pushViewController(page, false);
  driver.settle();
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());

  stack->pushViewController(std::make_shared<Screen>(), true);
  driver.settle();
  swipeBack();
  ASSERT_EQ(stack->topViewController(), page) << "the screen over it is swiped away as usual";
  EXPECT_TRUE(stack->isInteractivePopGestureEnabled());
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());
  swipeBack();
  EXPECT_EQ(stack->topViewController(), page);
  EXPECT_EQ(page->backs, 0);
}

TEST_F(QNNavControllerTest, OnAScreenThatRulesItsBackTheSwipeDoesWhatBackDoes) {
  auto ruled = std::make_shared<RuledScreen>(LeavingRule::BackSwipe::Back);
  stack->pushViewController(ruled, true);
  driver.settle();
  EXPECT_FALSE(stack->interactivePopGestureCanBegin()) << "the stack's own pop never begins on it";

  swipeBack(200);  // from the middle: no back swipe
  EXPECT_EQ(ruled->backs, 0);
  TouchDriver::panAt(*window, {4, 300}, {40, 300}, 1.0);  // short and slow: let go
  driver.settle();
  EXPECT_EQ(ruled->backs, 0);

  swipeBack();
  EXPECT_EQ(ruled->backs, 1);
  EXPECT_EQ(stack->topViewController(), ruled) << "the screen's back decides whether it goes";
}

}  // namespace
