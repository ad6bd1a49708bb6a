/*
 * Sends get-user-info through the app delegate to a fake app server and checks what the answer
 * does to the user defaults, the keychain, the session and the front alert. A test sets the reply
 * first, lets the delegate ask, waits until the exchange has settled and then reads those stores
 * back. The stores, the alert and the delegate's flags carry over from one refresh to the next
 * inside a test, so a test that refreshes repeatedly restores what matters before each round. The
 * last two tests set off the request by changing the network's reachability instead of calling it.
 */
#include <atomic>
#include <future>
#include <optional>

#include "app/im/ImManager.h"
#include "app/settings/VTGestureCode.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertView.h"
#include "tests/app/shell/ShellFixture.h"

namespace {

class UserInfoRefreshTest : public ShellTest {
 protected:
  // A full record as the server sends it for a protected user with a phone on a known device.
  static Value userInfo() {
    // Both passwords are enciphered here because the refresh deciphers them; the tests then
    // compare with the plain "0148" and "imsecret". Tests change a copy of this record, so a field
    // they leave alone keeps the value given here.
    return {{"bmr_user_id", "42"},
            {"name", "王芳"},
            {"tenant_id", "t1"},
            {"page_code", "200300"},
            {"phone", "+85261234567"},
            {"protected", true},
            {"often_device", true},
            {"gesture_password", NSString_VTCategory::aesEncry("0148")},
            {"gesture_enable", true},
            {"gesture_time_interval", 60},
            {"im", {{"enable", true}, {"im_user_id", "im42"}, {"im_user_password", NSString_VTCategory::aesEncry("imsecret")}}},
            {"cloud", {{"host", "tenant.example.com"}}},
            {"address_enable", true},
            {"forced_protected", false}};
  }
  // The reply is registered before the request goes out, and the request is handed to settle as a
  // callable, so settle covers the whole exchange.
  void refresh(const FakeAppServer::Reply& reply) {
    answer("get-user-info", reply);
    settle("get-user-info", [&] { delegate->requestGetUserInfo(false); });
  }
  // Code 1 is what makes the delegate accept the record: the same record under code 0 changes
  // nothing, as a later test shows.
  void refreshWith(const Value& info) { refresh(FakeAppServer::success({{"code", 1}, {"user_info", info}})); }
  // The cast gives null both when there is no front alert and when the front one is not a
  // UIAlertView, so an empty result stands for either; the table test also compares the message.
  std::optional<long> alertTag() const {
    auto alert = std::dynamic_pointer_cast<UIAlertView>(driver.frontAlert());
    if (!alert) return std::nullopt;
    return alert->tag();
  }
  // The sign-in-ended alert's button signs out, which ends the session: the user signs in again.
  void closeAlert() {
    // A table row that raised no alert takes the same path, so the press is conditional while the
    // sign-in below is done regardless.
    if (driver.frontAlert()) driver.pressAlertButton(0L);
    sandbox.runUntilIdle();
    // Both sides have to be signed in again, the device on the server and the session in the app,
    // or the next refresh of the same test would start signed out.
    server.signInDevice();
    VTSessionManager::sharedInstance().setLogined(true);
  }
};

TEST_F(UserInfoRefreshTest, TheRequestGoesToThePublicCloudWithTheStoredIdentity) {
  // The tenant host is stored so the test can tell two things apart: the request itself goes to
  // the public cloud, while the stored host travels in its body as app_cache_host.
  defaults().setString("tenant.example.com", "userDefaults_cloud_host");
  refresh(FakeAppServer::success({{"code", 0}}));
  const auto request = server.lastRequest("get-user-info");
  // The request is dereferenced below, so the test has to stop here if none arrived.
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->tokenValid);
  EXPECT_EQ(request->body["device_id"], "dev-1");
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  EXPECT_EQ(request->body["tenant_code"], "T-1");
  EXPECT_EQ(request->body["app_cache_host"], "tenant.example.com");
}

TEST_F(UserInfoRefreshTest, AnAcceptedRecordIsStoredWhereEveryoneReadsIt) {
  int synced = 0;
  // The block captures the local counter by reference, so the observer is removed again before the
  // counter goes out of scope.
  NSNotificationCenter::defaultCenter().addObserver(this, "sync_user_info", [&](const NSNotification&) { ++synced; });
  refreshWith(userInfo());
  NSNotificationCenter::defaultCenter().removeObserver(this);

  EXPECT_EQ(synced, 1);
  const Value session = VTSessionManager::sharedInstance().loginUserInfo();
  EXPECT_EQ(session["name"], "王芳");
  EXPECT_EQ(session["sex"], -1);  // normalised: absent fields take their defaults
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), "42");
  EXPECT_EQ(defaults().stringForKey("page_code"), "200300");
  EXPECT_EQ(defaults().stringForKey("BindPhone"), "+85261234567");
  // The country code is cut from the front of the phone: "+85261234567" gives "+852", and
  // BindPhone keeps the full number.
  EXPECT_EQ(defaults().stringForKey("ud-country-code"), "+852");
  EXPECT_TRUE(defaults().boolForKey("UserDefaultsAccountProtectStatus"));
  EXPECT_EQ(defaults().integerForKey("ud_gesture_time_interval"), 60);
  EXPECT_EQ(defaults().stringForKey("userDefaults_cloud_host"), "tenant.example.com");
  EXPECT_EQ(Bmr_Host(), NSString_VTCategory::getHostAddress());
  EXPECT_TRUE(defaults().boolForKey("ud_address_enable"));
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0148");
  // The name ends in the user id, 42; the keychain item checked in the empty-password test has the
  // same name.
  EXPECT_FALSE(defaults().hasObjectForKey("gesture3.0+42"));  // a secret: the keychain keeps it
  EXPECT_TRUE(VTGestureCode::get_screenStatus());
  EXPECT_FALSE(driver.frontAlert());

  // The IM password arrives enciphered and is kept out of the user defaults.
  EXPECT_TRUE(defaults().boolForKey(ImManager::kImEnableKey));
  EXPECT_EQ(defaults().stringForKey(ImManager::kImUserIdKey), "im42");
  EXPECT_EQ(ImManager::storedImPassword(), "imsecret");
  EXPECT_TRUE(defaults().objectForKey("ud_im_user_password").is_null());
  EXPECT_EQ(defaults().objectForKey(ImManager::kImCurrentUserKey)["imUserId"], "im42");

  // A record without a password keeps the one stored.
  Value info = userInfo();
  // Empty means "unchanged" for the IM password only. An empty gesture_password, by contrast,
  // clears the stored code.
  info["im"]["im_user_password"] = "";
  refreshWith(info);
  EXPECT_EQ(ImManager::storedImPassword(), "imsecret");
}

// A host is a host: a number, digits alone or a text with a space, a user, a query is ignored as
// missing, so the requests go to the public cloud host, never to "123".
TEST_F(UserInfoRefreshTest, ACloudHostThatIsNoHostIsIgnoredAsMissing) {
  const std::string publicHost = NSString_VTCategory::getPublicCloudHost();
  // Besides the texts named above, port 0 and a value that is no text at all, such as an array,
  // are refused too.
  const Value cases[] = {123, "123", "tenant example.com", "http://user@tenant.example.com", "tenant.example.com/?x=1",
                         "http://tenant.example.com:0", Value::array({"tenant.example.com"})};
  for (const Value& host : cases) {
    SCOPED_TRACE(host.dump());
    // A good host is stored before each round, so the empty string found afterwards shows that the
    // bad value cleared it and did not just leave an unset default.
    defaults().setString("tenant.example.com", "userDefaults_cloud_host");
    Value info = userInfo();
    info["cloud"]["host"] = host;
    refreshWith(info);
    EXPECT_EQ(defaults().stringForKey("userDefaults_cloud_host"), "");
    EXPECT_EQ(Bmr_Host(), publicHost);
  }
  // Scheme, port, bracketed IPv6 address and path are all allowed, and the text is stored exactly
  // as sent, with "HTTP" still in capitals.
  for (const char* host : {"https://tenant.example.com:8443", "http://127.0.0.1:8080", "HTTP://[::1]:80/base"}) {
    SCOPED_TRACE(host);
    Value info = userInfo();
    info["cloud"]["host"] = host;
    refreshWith(info);
    EXPECT_EQ(defaults().stringForKey("userDefaults_cloud_host"), host);
    EXPECT_EQ(Bmr_Host(), host);
  }
}

TEST_F(UserInfoRefreshTest, AnEmptyGesturePasswordClearsTheStoredCode) {
  // A code has to exist beforehand, otherwise a refresh that cleared nothing would pass as well.
  VTGestureCode::set_gestureCode("0123");
  Value info = userInfo();
  info["gesture_password"] = "";
  refreshWith(info);
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  // The item stays in the keychain with an empty text. A missing item would be an empty optional,
  // which does not equal "".
  EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "gesture3.0+42"), "");
}

TEST_F(UserInfoRefreshTest, TheEnterprisesRulesDecideWhatFollows) {
  struct Case {
    const char* name;
    // Merged over the full record, so a row names only the fields in which it differs.
    Value changes;
    // The switch as stored before the refresh. An alert comes from the difference: stored false
    // against a record saying true is the "contacts switched on" row.
    bool previousAddressEnable;
    std::optional<long> tag;
    const char* message;
  };
  const Case cases[] = {
      {"unusual device of a protected account", {{"often_device", false}}, true,
       AppDelegate::kLoginInvalidAlertTag, AppDelegate::kLoginInvalidText},
      {"unusual device without a phone", {{"often_device", false}, {"phone", ""}}, true, std::nullopt, ""},
      {"contacts switched off", {{"address_enable", false}}, true, AppDelegate::kLoginInvalidAlertTag,
       AppDelegate::kSettingsChangedText},
      {"contacts switched on", {}, false, AppDelegate::kLoginInvalidAlertTag, AppDelegate::kSettingsChangedText},
      {"forced protection without a phone", {{"forced_protected", true}, {"phone", ""}}, true,
       AppDelegate::kForcedProtectAlertTag, AppDelegate::kForcedProtectText},
      {"forced protection not yet on", {{"forced_protected", true}, {"protected", false}}, true,
       AppDelegate::kOpenProtectAlertTag, AppDelegate::kOpenProtectText},
      {"forced protection already on", {{"forced_protected", true}}, true, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One delegate serves all rows, so flags left set by an earlier row are cleared before the
    // next record comes in.
    delegate->setIsAlertShow(false);
    delegate->setShow_alert_forced_protect(false);
    delegate->setShow_alert_open_protect(false);
    defaults().setBool(c.previousAddressEnable, "ud_address_enable");
    Value info = userInfo();
    // A row written with empty braces holds a null Value, not an empty object, and update throws
    // when its argument is no object.
    if (c.changes.is_object()) info.update(c.changes);
    refreshWith(info);
    EXPECT_EQ(alertTag(), c.tag);
    EXPECT_EQ(driver.alertMessage(), c.tag ? c.message : "");
    // This flag belongs to the sign-in-ended alert alone; the two protection alerts must leave it
    // false. A row without an alert compares an empty optional with the tag, which is false as
    // well.
    EXPECT_EQ(delegate->isAlertShow(), c.tag == AppDelegate::kLoginInvalidAlertTag);
    closeAlert();
  }
}

TEST_F(UserInfoRefreshTest, AContactsSwitchGoingOffIsStoredAndLeavesTheContactsStartPage) {
  defaults().setBool(true, "ud_address_enable");
  Value info = userInfo();
  info["address_enable"] = false;
  refreshWith(info);
  EXPECT_EQ(driver.alertMessage(), AppDelegate::kSettingsChangedText);
  EXPECT_FALSE(defaults().boolForKey("ud_address_enable"));
  // The record itself says 200300; the contacts switch going off overrides that start page with
  // 200100.
  EXPECT_EQ(defaults().stringForKey("page_code"), "200100");
}

TEST_F(UserInfoRefreshTest, ASecondForcedProtectionAnswerRaisesNoSecondAlertAndStoresNothingMore) {
  Value info = userInfo();
  info.update({{"forced_protected", true}, {"phone", ""}});
  refreshWith(info);
  ASSERT_EQ(alertTag(), AppDelegate::kForcedProtectAlertTag);
  const auto first = driver.frontAlert();  // left unanswered

  // Unchanged switches, so the forced-protection rule is the one that applies.
  defaults().setObject(Value(), "ud_address_enable");
  refreshWith(info);
  EXPECT_EQ(driver.frontAlert(), first);
  // The null written above is a marker: the record carries address_enable true, so a refresh that
  // stored it would have replaced the null.
  EXPECT_TRUE(defaults().objectForKey("ud_address_enable").is_null());

  // Stored and received switch are both off, so this is again no change of settings, and the page
  // code must stay 200300.
  defaults().setBool(false, "ud_address_enable");
  info["address_enable"] = false;
  refreshWith(info);
  EXPECT_EQ(driver.frontAlert(), first);
  EXPECT_EQ(defaults().stringForKey("page_code"), "200300");
}

TEST_F(UserInfoRefreshTest, ServerCodesEndTheSessionWithTheServersTextAndOtherAnswersChangeNothing) {
  // The two session-ending answers differ in their text: -3 brings a message, which is shown as it
  // is, while -1 brings none and falls back to kLoginInvalidText.
  refresh(FakeAppServer::success({{"code", -3}, {"message", "帐号已在别处登录"}}));
  EXPECT_EQ(driver.alertMessage(), "帐号已在别处登录");
  EXPECT_TRUE(delegate->isAlertShow());
  closeAlert();
  refresh(FakeAppServer::success({{"code", -1}}));
  EXPECT_EQ(driver.alertMessage(), AppDelegate::kLoginInvalidText);
  closeAlert();

  // A value that no record contains, so any answer that got stored would be seen. The first reply
  // even carries a full valid record and is held off by its code 0 alone.
  defaults().setString("kept", "BindPhone");
  for (const auto& reply : {FakeAppServer::success({{"code", 0}, {"user_info", userInfo()}}),
                            FakeAppServer::success({{"code", 1}, {"user_info", "none"}}),
                            FakeAppServer::success({{"code", 1}}), FakeAppServer::failure("忙"),
                            FakeAppServer::status(500, "down")}) {
    refresh(reply);
    EXPECT_EQ(defaults().stringForKey("BindPhone"), "kept");
    EXPECT_FALSE(driver.frontAlert());
  }
}

// A refresh asked before a sign-out and a new sign-in of the same user, answered after them with the
// server's word that the session it came with is gone, is no word about the new session. The fake
// server holds that one answer back; the real one answers so for an ended session.
TEST_F(UserInfoRefreshTest, ALateAnswerAboutAnEarlierSessionLeavesTheNewOneAlone) {
  std::promise<void> release;
  // The handler takes its own copy of the shared future. It waits on another thread than the test,
  // which is also why the flag is atomic.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked{false};
  server.on("get-user-info", [&asked, released](const FakeAppServer::Request&) {
    asked = true;
    released.wait();
    return FakeAppServer::notSignedIn("get-user-info");
  });
  // Setting the promise in a destructor lets the answer go on every way out of the block,
  // including the early return of a failed ASSERT.
  struct Release {
    std::promise<void>& promise;
    ~Release() { promise.set_value(); }
  };
  {
    Release answerGoes{release};
    delegate->requestGetUserInfo(false);
    // Signing out before the request has reached the server could change which session it was
    // asked under, so the test waits for its arrival.
    ASSERT_TRUE(sandbox.runUntil([&] { return asked.load(); }));
    // Sign-out and new sign-in both happen while the answer is held; it goes out only when the
    // block closes, with the new session in place.
    VTSessionManager::sharedInstance().logout();
    server.signInDevice();
    VTSessionManager::sharedInstance().setLogined(true);
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(driver.frontAlert());
  EXPECT_FALSE(delegate->isAlertShow());
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
}

TEST_F(UserInfoRefreshTest, OnlyANetworkComingBackRefreshes) {
  answer("get-user-info", FakeAppServer::success({{"code", 0}}));
  delegate->monitorNetwork();
  ASSERT_TRUE(sandbox.runUntilIdle());
  // The monitor's first report (from unknown) asks nothing.
  EXPECT_EQ(delegate->network_status(), 2);
  EXPECT_EQ(server.requestCount(), 0u);

  Reachability::setOverride(Reachability::Status::NotReachable);
  // The loss has to be reported before the network returns, because the step from 0 to a reachable
  // status is what refreshes.
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(delegate->network_status(), 0);
  settle("get-user-info", [] { Reachability::setOverride(Reachability::Status::ReachableViaWWAN); });
  EXPECT_EQ(delegate->network_status(), 1);
  EXPECT_EQ(server.requestsFor("get-user-info").size(), 1u);

  // A change between two reachable kinds is no return.
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  ASSERT_TRUE(sandbox.runUntilIdle());
  // The count runs over the whole test, so it stays at the one request made by the return above.
  EXPECT_EQ(server.requestsFor("get-user-info").size(), 1u);
}

TEST_F(UserInfoRefreshTest, StartingWithoutNetworkRefreshesWhenItComes) {
  // Set before the monitor starts, so its first report is already 0 and the later Wi-Fi counts as
  // a return, unlike a first report that finds a network.
  Reachability::setOverride(Reachability::Status::NotReachable);
  answer("get-user-info", FakeAppServer::success({{"code", 0}}));
  delegate->monitorNetwork();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(delegate->network_status(), 0);
  settle("get-user-info", [] { Reachability::setOverride(Reachability::Status::ReachableViaWiFi); });
}

}  // namespace
