/*
 * Drives the unbinding screen through the buttons a user taps and checks that the server's record,
 * the stored defaults and the "unbind_phone_success" post agree afterwards. Each test signs a
 * colleague in first, then reaches the screen through open() or the security screen. Where a
 * binding is to be removed, unbind() confirms it and waits for the answer. The real server is
 * shared by the whole binary and keeps what it is told, so a test that unbinds there has a
 * colleague of its own in this file.
 */
#include "app/signin/RemoveBindViewController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/settings/SecurityViewController.h"
#include "app/signin/BindPhoneViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/signin/SignInScreenFixture.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

class RemoveBindScreen : public SignInScreenTest {
 protected:
  // The defaults are written before the storyboard builds the screen, so the number is there to be
  // shown. Returns void because gtest's ASSERT macros need a function without a result.
  void open(const std::string& phone) {
    defaults().setString(phone, "BindPhone");
    defaults().setBool(true, "UserDefaultsAccountProtectStatus");
    screen = std::dynamic_pointer_cast<RemoveBindViewController>(
        UIStoryboard::storyboardWithName(RemoveBindViewController::kStoryboard)->instantiateInitialViewController());
    ASSERT_TRUE(screen);
    // With 2 the stack holds two plain screens at indexes 0 and 1 and this one at 2, so a pop by
    // one level can be told from a return to the root.
    push(screen, 2);
    NSNotificationCenter::defaultCenter().addObserver(this, "unbind_phone_success", [this](const NSNotification&) {
      ++unbindPosts;
      // Everything is stored before anyone hears of it.
      storedAtPost = defaults().stringForKey("BindPhone");
    });
  }
  // Opens the sheet, confirms, then runs everything pending, so the answer has been handled when
  // this returns and callers can check results at once.
  void unbind() {
    ASSERT_TRUE(driver.tapText(RemoveBindViewController::kMoreTitle));
    ASSERT_TRUE(driver.pressAlertButton(RemoveBindViewController::kUnbindButton));
    settle();
  }

  std::shared_ptr<RemoveBindViewController> screen;
  int unbindPosts = 0;
  // Starts with a text that no test stores, so a comparison also shows that the observer ran.
  std::string storedAtPost = "unset";
};

TEST_F(RemoveBindScreen, TheBindingIsRemovedOnTheServerAndHere) {
  signedInAs(colleagueId(14));
  open(colleaguePhone(14));
  EXPECT_EQ(screen->lblPhone()->text(), "你绑定的手机号：" + colleaguePhone(14));
  const auto below = nav->viewControllers()[1];

  // The sheet's cancel does nothing.
  ASSERT_TRUE(driver.tapText(RemoveBindViewController::kMoreTitle));
  ASSERT_TRUE(driver.pressAlertButton(RemoveBindViewController::kCancel));
  settle();
  EXPECT_EQ(driver.topViewController(), screen);

  unbind();
  EXPECT_EQ(driver.topViewController(), below);
  EXPECT_EQ(unbindPosts, 1);
  EXPECT_EQ(storedAtPost, "");
  // Checks the type as well: the key must still hold a string after the unbinding, not be removed.
  EXPECT_TRUE(defaults().objectForKey("BindPhone").is_string());
  EXPECT_FALSE(defaults().boolForKey("UserDefaultsAccountProtectStatus"));
  EXPECT_TRUE(defaults().boolForKey("UserDefaultsIsCheckProrect"));
  // Asks the server with a request of its own, so clearing only the local defaults would not pass.
  EXPECT_EQ(phoneKnown(colleaguePhone(14)), -1);
}

// From the account-security screen, as a user goes: its phone row opens this screen, the real server
// unbinds, and back on the security screen its "unbind_phone_success" handler says so and the row
// offers a new binding.
TEST_F(RemoveBindScreen, TheSecurityScreenHearsOfARealUnbindingAndOffersANewBinding) {
  signedInAs(colleagueId(33));
  defaults().setInteger(2, "LoginType");
  // Set by hand instead of through open(), because the security screen has to create the unbinding
  // screen itself. The fixture's observer is therefore not registered here and unbindPosts stays
  // 0.
  defaults().setString(colleaguePhone(33), "BindPhone");
  auto security = SecurityViewController::create();
  push(security);
  ASSERT_TRUE(driver.tap(security->tblaq()->cellForRowAtIndexPath(NSIndexPath(1, 1))));
  settle();
  screen = std::dynamic_pointer_cast<RemoveBindViewController>(nav->topViewController());
  ASSERT_TRUE(screen) << "the bound phone's row leads to the unbinding";
  unbind();
  EXPECT_EQ(nav->topViewController(), security);
  EXPECT_EQ(phoneKnown(colleaguePhone(33)), -1) << "unbound on the server";
  // Looked for before the clock is moved: three seconds later the same search must find nothing.
  const auto tip = driver.findByText("手机号解绑成功");
  ASSERT_TRUE(tip);
  EXPECT_TRUE(UIDriver::isVisible(*tip));
  // Once the tip has gone, the row leads to a new binding.
  sandbox.advance(3);
  driver.settle();
  EXPECT_FALSE(driver.findByText("手机号解绑成功"));
  // The same row as in the first tap, now with another destination, so the choice has to follow
  // the binding as it stands when the row is tapped.
  ASSERT_TRUE(driver.tap(security->tblaq()->cellForRowAtIndexPath(NSIndexPath(1, 1))));
  settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<BindPhoneViewController>(nav->topViewController()));
}

TEST_F(RemoveBindScreen, APhoneThatIsTheOnlyWayInStaysAndTheServerSaysWhy) {
  signedInAs(colleagueId(18));  // every sixth colleague has no enterprise account
  open(colleaguePhone(18));
  unbind();
  EXPECT_EQ(shownToast(), "手机号是当前账号唯一的登录方式，不能解除绑定");
  // A refusal must leave the stored number alone and post nothing, or other screens would take the
  // phone for unbound.
  EXPECT_EQ(defaults().stringForKey("BindPhone"), colleaguePhone(18));
  EXPECT_EQ(unbindPosts, 0);
}

TEST_F(RemoveBindScreen, AnEnterpriseThatForcesProtectionKeepsTheBindingEvenOffline) {
  signedInAs(colleagueId(15), Value{{"forced_protected", true}});
  open(colleaguePhone(15));
  // Offline, no server can give this refusal: it has to come from the forced_protected flag in the
  // session's user info.
  Reachability::setOverride(Reachability::Status::NotReachable);
  unbind();
  EXPECT_EQ(driver.alertMessage(), RemoveBindViewController::kForcedMessage);
  EXPECT_EQ(defaults().stringForKey("BindPhone"), colleaguePhone(15));
  // The network returns before phoneKnown, which has to reach the server.
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  EXPECT_EQ(phoneKnown(colleaguePhone(15)), 1);
}

TEST_F(RemoveBindScreen, ChangingTheNumberOpensTheBindingWithoutSkip) {
  // Colleague 15 can serve two tests because neither of them removes the binding.
  signedInAs(colleagueId(15));
  open(colleaguePhone(15));
  ASSERT_TRUE(driver.tapText(RemoveBindViewController::kChangeTitle));
  auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(driver.topViewController());
  ASSERT_TRUE(bind);
  EXPECT_FALSE(bind->showSkip());
  EXPECT_FALSE(driver.findByText(BindPhoneViewController::kSkipTitle));
}

TEST_F(RemoveBindScreen, AnUnbindingAnsweredAfterTheUserLeftIsStoredAllTheSame) {
  FakeAppServer tenant;
  // The user goes back while the unbinding is on its way: the main queue gets the back before the answer.
  tenant.on("unbind-phone", [this](const FakeAppServer::Request&) {
    DispatchQueue::main().async([this] {
      nav->popViewControllerAnimated(false);
      // The fixture's own pointer has to go too; the pop alone would leave the screen alive and
      // the weak pointer below would not expire.
      screen.reset();
    });
    return FakeAppServer::success({{"code", 1}});
  });
  signedInAs(colleagueId(17));
  // Replaces the host that SetUp chose, and must come before the unbinding so that the request
  // reaches the handler above.
  setBmr_Host(tenant.baseURL());
  open(colleaguePhone(17));
  std::weak_ptr<RemoveBindViewController> gone = screen;
  unbind();
  // After settling, neither the stack nor the finished request may still own the screen, yet the
  // checks below expect the result stored and posted once.
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(defaults().stringForKey("BindPhone"), "");
  EXPECT_FALSE(defaults().boolForKey("UserDefaultsAccountProtectStatus"));
  EXPECT_EQ(unbindPosts, 1);
}

}  // namespace
