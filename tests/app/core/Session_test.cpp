/*
 * Exercises the session's stored user info, logout, the device identifier and the turning of
 * reachability changes into notifications. The tests work on shared instances: they put state in
 * through a setter or straight into the user defaults or keychain, act, and then read the result
 * back from the same stores. Restarting the user defaults between a write and a read makes the
 * read depend on what was stored. Observers and the reachability override live outside the test
 * body, so the test that sets them takes them back at its end.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/VTDefineUDID.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class Session : public AppSandboxTest {
 protected:
  // The base class is constructed before this member, so the sandbox fixture object exists by the
  // time the shared session is asked for here.
  VTSessionManager& session = VTSessionManager::sharedInstance();
};

TEST_F(Session, LoginUserInfoIsAlwaysADictionary) {
  EXPECT_EQ(session.loginUserInfo(), Value::object());
  for (const Value& damaged : {Value("text"), Value(42), Value::array({1})}) {
    // Writes under the key directly, past the setter, so the getter itself has to turn a text, a
    // number and an array into an empty object.
    NSUserDefaults::standardUserDefaults().setObject(damaged, kUserInfo);
    EXPECT_EQ(session.loginUserInfo(), Value::object()) << damaged.dump();
  }
  session.setLoginUserInfo({{"tenant_id", "t1"}});
  sandbox.restartUserDefaults();
  EXPECT_EQ(session.loginUserInfo(), (Value{{"tenant_id", "t1"}}));
}

TEST_F(Session, TheStoredUserInfoHoldsNeitherTheGestureCodeNorTheImPassword) {
  session.setLoginUserInfo({{"name", "甲"},
                            {"gesture_password", "Z2VzdHVyZQ=="},
                            {"im", {{"enable", 1}, {"im_user_id", "im1"}, {"im_user_password", "cGFzcw=="}}}});
  sandbox.restartUserDefaults();
  // The two are taken out differently: gesture_password keeps its key with an empty text, while
  // im_user_password goes together with its key.
  EXPECT_EQ(session.loginUserInfo(),
            (Value{{"name", "甲"}, {"gesture_password", ""}, {"im", {{"enable", 1}, {"im_user_id", "im1"}}}}));
}

TEST_F(Session, LogoutClearsFlagCookiesAndCacheButKeepsTheUserInfo) {
  session.setLoginUserInfo({{"name", "张三"}});
  session.setLogined(true);
  VTGestureUnlockViewController::setIsGestureLockShowing(true);
  NSHTTPCookieStorage::sharedHTTPCookieStorage().setCookie({"sid", "1", "127.0.0.1"});
  // Capacities of 8 MiB and 32 MiB are set first, so the zeros read after logout must come from
  // the logout.
  NSURLCache::setSharedURLCache(std::make_shared<NSURLCache>(8 << 20, 32 << 20, "nsurlcache"));
  UILocalNotification reminder;
  reminder.alertBody = "张三: 你好";
  UIApplication::sharedApplication().scheduleLocalNotification(reminder);

  int posts = 0;
  const void* sender = nullptr;
  int observer = 0;
  // The address of a local int serves as the observer's identity. The block captures locals by
  // reference, so the observer must be removed before the test returns.
  NSNotificationCenter::defaultCenter().addObserver(&observer, VTLogoutSuccessNotification,
                                                    [&](const NSNotification& n) {
                                                      ++posts;
                                                      if (auto* object = n.objectAs<VTSessionManager*>()) sender = *object;
                                                    });
  session.logout();
  // Read straight after the call without running the loop, so the notification has to be delivered
  // inside logout().
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(sender, &session);
  EXPECT_FALSE(session.isLogined());
  EXPECT_EQ(session.loginUserInfo(), (Value{{"name", "张三"}}));
  EXPECT_TRUE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty());
  EXPECT_EQ(NSURLCache::sharedURLCache().memoryCapacity(), 0u);
  EXPECT_EQ(NSURLCache::sharedURLCache().diskCapacity(), 0u);
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
  EXPECT_TRUE(UIApplication::sharedApplication().scheduledLocalNotifications().empty());
  EXPECT_TRUE(UIApplication::sharedApplication().deliveredLocalNotifications().empty()) << "its text is forgotten";

  // A second logout, with the flag already cleared, still posts.
  session.logout();
  EXPECT_EQ(posts, 2);
  NSNotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(Session, DeviceIdentifierIsMadeOnceAndKeptInTheKeychain) {
  const std::string first = VTDefineUDID::UDID_ios7();
  // 32 lower-case hexadecimal digits are 128 bits written without hyphens.
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey(kUDIDKeyChainSaved));
  EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "UDID"), first);

  // It outlives the user defaults, as it outlives a reinstallation.
  NSUserDefaults::standardUserDefaults().removeObjectForKey(kUDIDKeyChainSaved);
  // With the flag gone the first identifier is still returned, and reading it does not set the
  // flag again.
  sandbox.restartUserDefaults();
  EXPECT_EQ(VTDefineUDID::UDID_ios7(), first);
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults().hasObjectForKey(kUDIDKeyChainSaved));
}

TEST_F(Session, AStoredDeviceIdentifierIsTheAnswerWhateverItsText) {
  // The empty text is a text: the item is not made again, and the saved flag is not touched.
  for (const std::string stored : {"", "not-hex at all"}) {
    ASSERT_TRUE(KeychainStore::setPassword(stored, KeychainStore::defaultService(), "UDID"));
    NSUserDefaults::standardUserDefaults().removeObjectForKey(kUDIDKeyChainSaved);
    // Neither text has the 32-digit form of a made identifier, so a stored item is returned
    // without a check of its form.
    EXPECT_EQ(VTDefineUDID::UDID_ios7(), stored);
    EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "UDID"), stored);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().hasObjectForKey(kUDIDKeyChainSaved)) << stored;
  }
}

TEST_F(Session, NetworkChangesBecomeOnlineAndOfflineNotifications) {
  std::vector<std::string> posted;
  int observer = 0;
  for (const char* name : {kVTNetworkOfflineNotification, kVTNetworkOnlineNotification,
                           kVTNetworkOnlineViaWiFiNotification, kVTNetworkOnlineViaWWANNotification}) {
    NSNotificationCenter::defaultCenter().addObserver(&observer, name,
                                                      [&](const NSNotification& n) { posted.push_back(n.name()); });
  }
  VTNetworkManager& network = VTNetworkManager::sharedInstance();
  // The override comes before detection starts, and whatever the start posts is dropped, so the
  // later lists hold only what a change caused.
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  network.enableDetecting(true);
  sandbox.runUntilIdle();
  posted.clear();

  Reachability::setOverride(Reachability::Status::NotReachable);
  sandbox.runUntilIdle();
  EXPECT_FALSE(network.isReachable());
  EXPECT_EQ(posted, (std::vector<std::string>{kVTNetworkOfflineNotification}));

  posted.clear();
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  sandbox.runUntilIdle();
  EXPECT_TRUE(network.isReachable());
  EXPECT_TRUE(network.isReachableViaWiFi());
  // Comparing whole vectors also fixes the order: the general online notification first, then the
  // one naming the link.
  EXPECT_EQ(posted, (std::vector<std::string>{kVTNetworkOnlineNotification, kVTNetworkOnlineViaWiFiNotification}));

  posted.clear();
  Reachability::setOverride(Reachability::Status::ReachableViaWWAN);
  sandbox.runUntilIdle();
  EXPECT_TRUE(network.isReachableViaWWAN());
  // Going from WiFi to WWAN with no offline step in between posts the general online notification
  // again.
  EXPECT_EQ(posted, (std::vector<std::string>{kVTNetworkOnlineNotification, kVTNetworkOnlineViaWWANNotification}));

  network.enableDetecting(false);
  posted.clear();
  // Detection is off by now, so this change must post nothing.
  Reachability::setOverride(Reachability::Status::NotReachable);
  sandbox.runUntilIdle();
  EXPECT_TRUE(posted.empty());
  // The override is static and would otherwise outlive the test.
  Reachability::setOverride(std::nullopt);
  NSNotificationCenter::defaultCenter().removeObserver(&observer);
}

}  // namespace
