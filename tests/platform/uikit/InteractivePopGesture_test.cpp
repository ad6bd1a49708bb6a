// The back swipe of a navigation controller: a finger from the left edge pops, anything else does not.
#include <gtest/gtest.h>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreenEdgePanGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

class InteractivePopGestureTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    stack = UINavigationController::create(UIViewController::create());
    window = driver.showInWindow(stack);
    stack->pushViewController(UIViewController::create(), false);
    driver.settle();
  }

  void pan(CGPoint from, CGPoint to) {
    TouchDriver::panAt(*window, from, to);
    driver.settle();
  }

  UIDriver driver;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
};

TEST_F(InteractivePopGestureTest, OnlyARightwardStrokeFromTheEdgeFarEnoughPops) {
  pan({150, 300}, {340, 300});  // not from the edge
  pan({4, 300}, {4, 500});      // from the edge, but down
  pan({4, 300}, {60, 300});     // too short and slow
  EXPECT_EQ(stack->viewControllers().size(), 2u);

  stack->setInteractivePopGestureEnabled(false);
  pan({4, 300}, {300, 300});
  EXPECT_EQ(stack->viewControllers().size(), 2u);

  stack->setInteractivePopGestureEnabled(true);
  pan({4, 300}, {300, 300});
  EXPECT_EQ(stack->viewControllers().size(), 1u);
  // On the first screen the platform's own rule keeps it from starting.
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());
  pan({4, 300}, {300, 300});
  EXPECT_EQ(stack->viewControllers().size(), 1u);
}

}  // namespace
