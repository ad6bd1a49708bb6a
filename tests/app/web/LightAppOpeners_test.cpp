// Native screens that open a light-app page in the web container screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/CommonHelper.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/QNNavController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/web/MainViewController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// Shared start for the opener tests: a Wi-Fi network, a signed-in tenant and a stored user id.
// gtest builds a new fixture object for each test, so the page server and its request counts begin
// empty every time.
class LightAppOpeners : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    VTSessionManager::sharedInstance().setLoginUserInfo(
        {{"tenant_id", "t1"}, {"tenant_code", "acme"}, {"tenant_name", "成范地产"}});
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  }
  // The override sits in static state that outlives the fixture, so it must be cleared here or the
  // next test would inherit Wi-Fi.
  void TearDown() override { Reachability::setOverride(std::nullopt); }

  UIDriver driver;
  WebTestServer server;
};

TEST_F(LightAppOpeners, LoginHelpShowsThePagesOwnTitleOnTheTenantHost) {
  // The page's own title differs from the native one on purpose: the opener sets "登录问题" and the
  // document says "常见问题", so the checks below can tell which of the two is showing.
  server.setPage("/bmrhelp/login/list-login.html",
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>常见问题</title></head><body></body></html>");
  setBmr_Host(server.url(""));
  auto screen = VTViewController::create();
  auto stack = UINavigationController::create(screen);
  driver.showInWindow(stack);

  screen->openLoginQa();
  driver.settle();
  // The cast gives null both when nothing was pushed and when another kind of screen was. ASSERT
  // stops the test there, because the lines below dereference the page.
  auto page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), server.url("/bmrhelp/login/list-login.html"));
  EXPECT_EQ(page->strTitle(), "登录问题");
  // The document's title can be read once the page has loaded, so this wait has to come before the
  // navigation title check. strTitle still holds the native title.
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return page->loadSuccessOnceTime(); }));
  EXPECT_EQ(page->navigationItem().title(), "常见问题");
  EXPECT_EQ(server.requestsFor("/bmrhelp/login/list-login.html").size(), 1u);
}

// Both sign-in screens: their help link pushes the help page with the bar shown, and back returns to
// the sign-in screen with the bar hidden again.
TEST_F(LightAppOpeners, TheSignInScreensHelpLinkOpensTheHelpPageAndBackReturns) {
  server.setPage("/bmrhelp/login/list-login.html",
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>常见问题</title></head><body></body></html>");
  setBmr_Host(server.url(""));
  (void)QNNavController::create(VTViewController::create());  // the stack class registers the sign-in storyboards
  // The two screens are built in different ways, one as the initial controller of its storyboard
  // and the other from a nib name, but they go through the same steps below.
  const std::shared_ptr<UIViewController> screens[] = {
      UIStoryboard::storyboardWithName(LoginByPhoneViewController::kStoryboard)->instantiateInitialViewController(),
      VTViewController::initFromNibNamed(VTPlatformLoginViewController::kStoryboard)};
  for (const auto& signIn : screens) {
    ASSERT_TRUE(signIn);
    auto stack = QNNavController::create(signIn);
    driver.showInWindow(stack);
    EXPECT_TRUE(stack->isNavigationBarHidden());

    ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kLoginIssueTitle));
    driver.settle();
    auto page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->startPage(), server.url("/bmrhelp/login/list-login.html"));
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return page->loadSuccessOnceTime(); }));
    EXPECT_FALSE(stack->isNavigationBarHidden());
    EXPECT_EQ(page->navigationItem().title(), "常见问题");

    // Going back through the page's own left button, not by popping the stack from the test,
    // covers the button's wiring as well.
    ASSERT_TRUE(driver.tap(page->btn_nav_Left()));
    driver.settle();
    // This compares pointers: the very same sign-in object must be on top again, not a new one of
    // the same class.
    EXPECT_EQ(stack->topViewController(), signIn);
    EXPECT_TRUE(stack->isNavigationBarHidden());
  }
  // The server counts over the whole loop: two screens, one request each.
  EXPECT_EQ(server.requestsFor("/bmrhelp/login/list-login.html").size(), 2u);
}

TEST_F(LightAppOpeners, CustomerServicePageIsPushedDecoratedAfterItsEvent) {
  auto root = UIViewController::create();
  auto navigation = UINavigationController::create(root);
  CommonHelper::actionOpenOnLineService(root);
  // No window is shown in this test, so the sandbox's queue is run directly and not through the
  // driver.
  sandbox.runUntilIdle();

  const Value events = Utility::oldestEvents(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_id"], "20000_02_04");
  EXPECT_EQ(events[0]["event_type"], 0);
  EXPECT_FALSE(events[0].contains("event_value"));
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  auto page = std::dynamic_pointer_cast<MainViewController>(navigation->topViewController());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means
  // "starts with the service address".
  EXPECT_EQ(page->startPage().rfind(NSString_VTCategory::getCustomerServiceURL(), 0), 0u);
  EXPECT_NE(page->startPage().find("&__from=bmr&bmr_user_id="), std::string::npos);

  // Without a stack the event is still recorded and nothing is shown.
  CommonHelper::actionOpenOnLineService(UIViewController::create());
  // The log keeps the first call's event, so one more makes 2.
  EXPECT_EQ(Utility::oldestEvents(10).size(), 2u);
}

}  // namespace
