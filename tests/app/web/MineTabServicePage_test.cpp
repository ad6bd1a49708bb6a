// The mine tab's "我的客服": the real web container pushed over the tab on the customer-service
// page, and its back button returning to the tab without a bar.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/settings/VTSettingViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// The fixture gives the mine tab a logged-in user and a reachable network before a test creates
// the tab. The reachability override is static state, so TearDown clears it for the tests that
// follow.
class MineTabServicePage : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"name", "张三"}, {"sex", 0}});
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  }
  void TearDown() override { Reachability::setOverride(std::nullopt); }

  UIDriver driver;
};

// Checks the navigation bar at three points: hidden on the tab, shown on the pushed page, hidden
// again after going back.
TEST_F(MineTabServicePage, TheServiceRowPushesTheWebContainerAndBackReturnsToTheTab) {
  auto tab = VTSettingViewController::create();
  auto stack = UINavigationController::create(tab);
  driver.showInWindow(stack);
  driver.settle();
  ASSERT_TRUE(stack->isNavigationBarHidden());

  ASSERT_TRUE(driver.tap(tab->tblMine()->cellForRowAtIndexPath(NSIndexPath(1, 0))));
  driver.settle();
  auto page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(page) << "the web container";
  // Compares only the beginning, so anything appended after the service URL is accepted.
  EXPECT_EQ(page->startPage().rfind(NSString_VTCategory::getCustomerServiceURL(), 0), 0u);
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  EXPECT_FALSE(stack->isNavigationBarHidden()) << "the page shows its bar";
  // Up to ten events are requested, so a size of 1 proves that the row tap recorded a single
  // event. The size is asserted first because events[0] is read next.
  const Value events = Utility::oldestEvents(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_id"], "20000_02_04");

  const auto& left = page->navigationItem().leftBarButtonItems();
  ASSERT_FALSE(left.empty());
  // The bar item wraps a custom button. Tapping that button runs the page's own back handling,
  // which a direct pop on the stack would bypass.
  auto back = std::dynamic_pointer_cast<UIButton>(left[0]->customView());
  ASSERT_TRUE(back);
  ASSERT_TRUE(driver.tap(back));
  driver.settle();
  // Compares pointers: the same tab instance must be on top again, not a new one.
  EXPECT_EQ(stack->topViewController(), tab);
  EXPECT_TRUE(stack->isNavigationBarHidden());
}

}  // namespace
