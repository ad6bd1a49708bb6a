// The application's sign-in outlives a restart of the application (the cookie store is read back from
// the home) and a restart of the server (sessions are kept in its database). When the server says the
// session is gone, whichever screen asked, the application leaves its signed-in look at once; the
// device list marks the device in hand, and deleting it signs this device out.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/contacts/ContactMainViewController.h"
#include "app/core/DeviceKey.h"
#include "app/settings/DeviceMngCell.h"
#include "app/settings/DeviceMngController.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "server/Database.h"
#include "tests/app/shell/EndToEndFixture.h"

namespace {

class SessionEndToEnd : public EndToEndTest {
 protected:
  int userInfoCode() {
    const auto& defaults = NSUserDefaults::standardUserDefaults();
    const Value answer = call(bmr_public_host(), "get-user-info",
                              {{"bmr_user_id", defaults.stringForKey(kUserDefaultsBmrUserId)},
                               {"device_id", defaults.stringForKey(kCacheDeviceId)},
                               {"tenant_code", LocalAppServer::kDemoEnterprise}});
    return answer.value("code", Value(0)).get<int>();
  }

  // What a new process sees: only the files of the home. The stores forget their memory (the cookie
  // store follows the home, so a visit elsewhere makes it read its file again on return).
  void relaunch() {
    UIApplication::sharedApplication().reset();
    const std::string home = Sandbox::home();
    Sandbox::setHome(sandbox.path("elsewhere"));
    EXPECT_TRUE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty());
    Sandbox::setHome(home);
    sandbox.restartUserDefaults();
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
};

// A second device of the demo user, signed in by password; the cookie store is left as it was.
void signInAnotherDevice(const LocalAppServer& server, const std::function<void()>& whileSignedIn = {}) {
  NSHTTPCookieStorage& store = NSHTTPCookieStorage::sharedHTTPCookieStorage();
  const std::vector<NSHTTPCookie> kept = store.cookies();
  server.signInDevice(LocalAppServer::kDemoUserId, "other-phone");
  if (whileSignedIn) whileSignedIn();
  for (const auto& cookie : store.cookies()) store.deleteCookie(cookie);
  for (const auto& cookie : kept) store.setCookie(cookie);
}

class SessionGone : public SessionEndToEnd {
 protected:
  // The owner deletes this device from the list on another device: its session ends on the server,
  // while this device keeps its cookie and its signed-in look.
  void deleteThisDeviceElsewhere() {
    signInAnotherDevice(server, [&] {
      const Value answer = call(Bmr_Host(), "del-device",
                                {{"device_id", NSUserDefaults::standardUserDefaults().stringForKey(kCacheDeviceId)},
                                 {"bmr_user_id", LocalAppServer::kDemoUserId}});
      ASSERT_EQ(answer.value("code", Value(0)), 1) << answer.dump();
    });
  }
  // The sign-in-ended alerts up in any window.
  std::size_t signInEndedAlerts() const {
    std::size_t count = 0;
    for (const auto& window : UIApplication::sharedApplication().windows()) {
      for (const auto& alert : driver.findAllByClass<UIAlertView>({window.get()})) {
        count += alert->tag() == AppDelegate::kLoginInvalidAlertTag;
      }
    }
    return count;
  }
  std::shared_ptr<UINavigationController> tab(std::size_t index) {
    auto tabs = delegate->tabbarController();
    tabs->setSelectedIndex(index);
    driver.settle();
    return std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  }
};

TEST_F(SessionGone, AnyScreenToldTheSessionIsGoneTakesTheUserToTheSignInAtOnceAndOnce) {
  // A screen asks the server after the session ended.
  enum class Road { DeviceList, Contacts, MessagesPoll };
  const std::pair<Road, const char*> roads[] = {
      {Road::DeviceList, "the device list"}, {Road::Contacts, "the contacts tab"}, {Road::MessagesPoll, "the messages tab's poll"}};
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  for (const auto& [road, name] : roads) {
    SCOPED_TRACE(name);
    deleteThisDeviceElsewhere();
    if (HasFatalFailure()) return;
    ASSERT_EQ(signInEndedAlerts(), 0u);
    switch (road) {
      case Road::DeviceList:
        tab(3)->pushViewController(DeviceMngController::create(), false);
        driver.settle();
        break;
      case Road::Contacts:
        ASSERT_TRUE(std::dynamic_pointer_cast<ContactMainViewController>(tab(2)->topViewController()));
        break;
      case Road::MessagesPoll:
        sandbox.advance(61);
        break;
    }
    ASSERT_TRUE(sandbox.runUntil([&] { return signInEndedAlerts() > 0; })) << "no word that the session ended";
    // Every other answer of the dead session meanwhile raises no second alert.
    sandbox.advance(61);
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_EQ(signInEndedAlerts(), 1u);
    EXPECT_EQ(driver.alertMessage(), AppDelegate::kLoginInvalidText);

    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
    EXPECT_FALSE(delegate->tabbarController());
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
    ASSERT_TRUE(stack);
    auto signIn = std::dynamic_pointer_cast<VTPlatformLoginViewController>(stack->viewControllers().front());
    ASSERT_TRUE(signIn) << "the sign-in flow";
    EXPECT_EQ(signInEndedAlerts(), 0u);

    // The screen keeps what was typed last time.
    for (const auto& field : {signIn->txtf_entCode(), signIn->userCodeField(), signIn->passwordField()}) {
      ASSERT_TRUE(driver.clear(field));
    }
    signInWithDemoAccount(signIn);
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }));
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
}

// The server finds this device's record gone while its session lives: the next return to the
// foreground hears "当前设备已被移除", deletes the device's key and ends the session.
TEST_F(SessionGone, ADeviceWhoseRecordIsGoneLosesItsKeyOnTheNextReturn) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  ASSERT_TRUE(sandbox.runUntilIdle());
  // One is put there should the sign-in have left none.
  if (!DeviceKey::stored()) {
    ASSERT_TRUE(KeychainStore::setPassword(std::string(64, 'b'), KeychainStore::defaultService(), DeviceKey::kAccount));
  }
  {
    cfserver::Database db(cfserver::Database::pathIn(server.dataDir()));
    db.execute("DELETE FROM devices WHERE device_id = ?",
               {NSUserDefaults::standardUserDefaults().stringForKey(kCacheDeviceId)});
  }
  ASSERT_TRUE(DeviceKey::stored());
  UIApplication::sharedApplication().enterBackground();
  sandbox.advance(1);
  UIApplication::sharedApplication().enterForeground();
  ASSERT_TRUE(sandbox.runUntil([&] { return signInEndedAlerts() > 0; }));
  EXPECT_NE(driver.alertMessage().find(DeviceKey::kDeviceRemovedText), std::string::npos) << driver.alertMessage();
  EXPECT_FALSE(DeviceKey::stored());
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(delegate->tabbarController());
}

// An answer about an earlier session is no word about this one: a request made under the first
// sign-in (its cookie and all) is answered only after a sign-out and a new sign-in, with the
// server's refusal of the session it had.
TEST_F(SessionGone, ALateAnswerAboutAnEarlierSessionLeavesTheNewOneAlone) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  ASSERT_TRUE(sandbox.runUntilIdle());
  std::optional<std::string> answered;
  auto late = WebService::prepare_server(
      Bmr_Host() + "/api/bmr/get-device-list",
      {{"bmr_user_id", NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId)}}, "text",
      [&](const WebService::Operation&, const Data& answer) { answered.emplace(answer.begin(), answer.end()); },
      [&](const WebService::Operation&, const NSError& error) { answered = error.localizedDescription; });

  // Signed out as the settings do it, and in again.
  delegate->request_logoff();
  VTSessionManager::sharedInstance().logout();
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(stack);
  auto signIn = std::dynamic_pointer_cast<VTPlatformLoginViewController>(stack->viewControllers().front());
  ASSERT_TRUE(signIn);
  for (const auto& field : {signIn->txtf_entCode(), signIn->userCodeField(), signIn->passwordField()}) {
    ASSERT_TRUE(driver.clear(field));
  }
  signInWithDemoAccount(signIn);
  ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto tabs = delegate->tabbarController();

  late();
  ASSERT_TRUE(sandbox.runUntil([&] { return answered.has_value(); }));
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(WebService::saysSessionEnded(Data(answered->begin(), answered->end())))
      << "the server took the first session still: " << *answered;
  EXPECT_EQ(signInEndedAlerts(), 0u);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_EQ(delegate->tabbarController(), tabs);
  EXPECT_EQ(root(), tabs);
}

TEST_F(SessionGone, TheDeviceListMarksThisDeviceAndDeletingItSignsThisDeviceOut) {
  signInAnotherDevice(server);
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  std::string token;
  for (const auto& cookie : NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies()) {
    if (cookie.name == "cf_session") token = cookie.value;
  }
  ASSERT_FALSE(token.empty());

  auto list = DeviceMngController::create();
  tab(3)->pushViewController(list, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return list->arrDevice().size() == 2; }));
  driver.settle();
  const std::string thisDevice = NSUserDefaults::standardUserDefaults().stringForKey(kCacheDeviceId);
  long mine = -1;
  for (long row = 0; row < 2; ++row) {
    auto cell = std::dynamic_pointer_cast<DeviceMngCell>(
        list->tblDevice()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    ASSERT_TRUE(cell);
    const bool marked = driver.findByText(DeviceMngCell::kThisDevice, {cell.get()}) != nullptr;
    EXPECT_EQ(marked, list->arrDevice()[row]["device_id"] == thisDevice) << "row " << row;
    if (marked) mine = row;
  }
  ASSERT_GE(mine, 0);

  // Deleting the device in hand signs the user out: asked first, and kept unless confirmed.
  list->commitEditingStyle(*list->tblDevice(), UITableViewCellEditingStyleDelete, NSIndexPath::indexPathForRow(mine, 0));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(driver.alertMessage(), DeviceMngController::kDeleteThisDeviceText);
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_EQ(root(), delegate->tabbarController());
  EXPECT_EQ(list->arrDevice().size(), 2u);
  EXPECT_EQ(userInfoCode(), 1) << "the device is still the account's";

  // Its key goes with it (one is put there should the sign-in have left none).
  if (!DeviceKey::stored()) {
    ASSERT_TRUE(KeychainStore::setPassword(std::string(64, 'a'), KeychainStore::defaultService(), DeviceKey::kAccount));
  }
  list->commitEditingStyle(*list->tblDevice(), UITableViewCellEditingStyleDelete, NSIndexPath::indexPathForRow(mine, 0));
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(driver.pressAlertButton(DeviceMngController::kDeleteThisDeviceButton));
  ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() == nullptr; })) << "signed out";
  EXPECT_FALSE(DeviceKey::stored());
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_TRUE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty());
  auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(stack);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTPlatformLoginViewController>(stack->viewControllers().front()));
  EXPECT_EQ(signInEndedAlerts(), 0u) << "signed out as a sign-out does, not told of it afterwards";

  server.useSessionOnDevice(token);
  EXPECT_EQ(userInfoCode(), -1) << "the server still takes the session";
}

TEST_F(SessionEndToEnd, TheSignInOutlivesARestartOfTheApplicationAndOfTheServer) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  ASSERT_EQ(userInfoCode(), 1);

  ASSERT_NO_FATAL_FAILURE(relaunch());
  EXPECT_FALSE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty()) << "the session cookie was kept";
  ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }))
      << "a signed-in start goes straight to the main interface";
  EXPECT_FALSE(delegate->isAlertShow()) << "no sign-in-ended alert";
  EXPECT_EQ(userInfoCode(), 1);

  server.restart();
  server.pointDeploymentHere();
  EXPECT_EQ(userInfoCode(), 1);
}

}  // namespace
