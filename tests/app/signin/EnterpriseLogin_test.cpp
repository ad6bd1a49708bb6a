// The enterprise-account screen signing in against the local app server, and the login processing
// behind it: what is stored and in which order, the enterprise-code and new-device follow-ups.
#include "tests/app/signin/SignInFixture.h"

#include "app/core/UtilityKeys.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTGestureCode.h"
#include "app/signin/QNNavController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "server/Database.h"

namespace {

namespace Login = VTViewController_Login;

class EnterpriseLoginTest : public SignInTest {
 protected:
  std::shared_ptr<VTPlatformLoginViewController> show() {
    auto screen = std::dynamic_pointer_cast<VTPlatformLoginViewController>(
        UIStoryboard::storyboardWithName(VTPlatformLoginViewController::kStoryboard)->instantiateInitialViewController());
    EXPECT_TRUE(screen);
    driver.showInWindow(QNNavController::create(screen));
    return screen;
  }
  void signIn(VTPlatformLoginViewController& screen, const std::string& enterprise, const std::string& account,
              const std::string& password) {
    driver.clear(screen.txtf_entCode());
    driver.type(screen.txtf_entCode(), enterprise);
    driver.clear(screen.userCodeField());
    driver.type(screen.userCodeField(), account);
    driver.type(screen.passwordField(), password);
    ASSERT_TRUE(driver.tapText(VTPlatformLoginViewController::kLoginTitle));
    settle();
  }
  static std::string stored(const char* key) { return defaults().stringForKey(key); }
};

TEST_F(EnterpriseLoginTest, ASignInStoresTheSessionInOrderAndPostsSuccessOnce) {
  // A host left from another tenant: the app list must not be asked there.
  setBmr_Host("http://127.0.0.1:9");
  auto screen = show();
  EXPECT_FALSE(screen->loginButton()->isEnabled());
  signIn(*screen, " cf demo", "  demo ", sharedServer().demoPassword());

  EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(defaults().integerForKey(kLoginType), 2);
  EXPECT_TRUE(defaults().boolForKey(kIsLogin));
  EXPECT_EQ(stored(kUserDefaultsBmrUserId), LocalAppServer::kDemoUserId);
  EXPECT_EQ(stored(kErpAccount), "demo");
  EXPECT_EQ(stored(kEnterpriseCode), LocalAppServer::kDemoEnterprise);
  EXPECT_EQ(stored(kBindPhone), LocalAppServer::kDemoPhone);
  EXPECT_EQ(stored(kCountryCode), "+86");
  EXPECT_EQ(stored(kUserDefaultsCloudHost), sharedServer().baseURL());
  EXPECT_EQ(Bmr_Host(), sharedServer().baseURL());
  EXPECT_FALSE(stored(kAesBmrUserId).empty());
  const Value info = defaults().objectForKey(kUserInfo);
  EXPECT_EQ(info["bmr_user_id"], LocalAppServer::kDemoUserId);
  EXPECT_EQ(info.size(), 23u) << info.dump();

  // Later steps read what earlier ones stored: the event names the user and contact ids.
  const Value events = defaults().objectForKey(kUdEvents);
  ASSERT_TRUE(events.is_array());
  ASSERT_EQ(events.size(), 1u) << events.dump();
  EXPECT_EQ(events[0]["event_id"], "20000_00_01");
  EXPECT_EQ(events[0]["bmr_user_id"], LocalAppServer::kDemoUserId);
  EXPECT_EQ(events[0]["user_id"], info["id"]);
  // The app list came from the new user's host into the new user's folder.
  EXPECT_TRUE(sandbox.runUntil([] {
    return FastCoder::unarchiveObjectWithFile(Sandbox::documents() + "/u10000/AppListV2.fast").has_value();
  }));
  // The greeting file keeps what the sign-in screens need, nothing secret.
  const auto recent = FastCoder::unarchiveObjectWithFile(Sandbox::documents() + "/" + kCustomAvatarFile);
  ASSERT_TRUE(recent && recent->is_array() && recent->size() == 1u);
  EXPECT_FALSE((*recent)[0].contains("im"));
  EXPECT_FALSE((*recent)[0].contains("gesture_password"));
  EXPECT_EQ((*recent)[0]["erp_user_code"], "demo");

  // Shown again, the screen starts with that user and greets them back.
  auto again = show();
  EXPECT_EQ(again->txtf_entCode()->text(), LocalAppServer::kDemoEnterprise);
  EXPECT_EQ(again->userCodeField()->text(), "demo");
  EXPECT_EQ(again->lblWelcome()->text(), "欢迎回来");
}

// The return key walks the form and signs in from the password field, the keyboard then put away.
TEST_F(EnterpriseLoginTest, TheReturnKeyWalksTheFormAndSignsInFromThePassword) {
  auto screen = show();
  driver.clear(screen->txtf_entCode());
  driver.type(screen->txtf_entCode(), "cfdemo\n");
  EXPECT_TRUE(screen->userCodeField()->isFirstResponder());
  driver.clear(screen->userCodeField());
  driver.type(screen->userCodeField(), "demo\n");
  EXPECT_TRUE(screen->passwordField()->isFirstResponder());
  driver.type(screen->passwordField(), sharedServer().demoPassword() + "\n");
  EXPECT_FALSE(screen->passwordField()->isFirstResponder());
  settle();
  EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();
  EXPECT_EQ(successes, 1);
}

TEST_F(EnterpriseLoginTest, AnUnknownEnterpriseCodeOpensTheCodeEntryWithTheAttempt) {
  auto screen = show();
  signIn(*screen, "nosuch", "demo", "secret 1");
  EXPECT_FALSE(driver.frontAlert());
  EXPECT_EQ(failures, 0);
  auto entry = top<OpenedScreen>();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "EnterpriseCodeViewController");
  EXPECT_EQ(entry->settings, (Value{{"userCode", "demo"}, {"password", "secret 1"}, {"login_type", 2}}));
  EXPECT_FALSE(defaults().boolForKey(kIsLogin));
}

TEST_F(EnterpriseLoginTest, AWrongPasswordShowsTheServersWordsAndNeverOffersTheReset) {
  defaults().setInteger(1, kFailToLoadCount);
  auto screen = show();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    signIn(*screen, "cfdemo", "emp1003", "wrong-password");
    EXPECT_EQ(driver.alertMessage(), "账号或密码错误") << attempt;
    EXPECT_EQ(driver.alertTitle(), "");
    driver.pressAlertButton("确定");
    EXPECT_TRUE(screen->loginButton()->isEnabled());
  }
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(defaults().integerForKey(kFailToLoadCount), 1);
  EXPECT_FALSE(defaults().boolForKey(kIsLogin));
}

TEST_F(EnterpriseLoginTest, WithoutNetworkNothingIsSent) {
  Reachability::setOverride(Reachability::Status::NotReachable);
  auto screen = show();
  signIn(*screen, "cfdemo", "demo", sharedServer().demoPassword());
  EXPECT_EQ(driver.alertMessage(), Login::kNoNetworkText);
  EXPECT_EQ(failures + successes, 0);
  EXPECT_FALSE(defaults().boolForKey(kIsLogin));
}

TEST_F(EnterpriseLoginTest, ANewDeviceOfAProtectedAccountLeavesNoSignedInStateUntilConfirmed) {
  // A colleague with a password and protection, first seen on another device.
  sharedServer().signInDevice("u10002", "setup-device");  // the setup acts as the colleague
  ASSERT_EQ(api("set-password", {{"bmr_user_id", "u10002"}, {"password", "pass-10002"}})["code"], 1);
  ASSERT_EQ(apiLogin(2, "emp1002", "pass-10002", "cfdemo", "setup-device")["code"], 1);
  ASSERT_EQ(api("set-account-protect-status", {{"bmr_user_id", "u10002"}, {"protected", 1}})["code"], 1);
  defaults().setString("+85287654321", kBindPhone);  // the previous user's, untouched

  auto screen = show();
  signIn(*screen, "cfdemo", "emp1002", "pass-10002");
  EXPECT_EQ(driver.alertMessage(), Login::kNewDeviceText);
  EXPECT_EQ(successes + failures, 0);
  EXPECT_FALSE(defaults().boolForKey(kIsLogin));
  EXPECT_TRUE(appDelegate->invoke_no_often_device());
  for (const char* key : {kUserInfo, kLoginType, kUserDefaultsBmrUserId, kEnterpriseCode, kErpAccount,
                          kUserDefaultsCloudHost, kAesBmrUserId}) {
    EXPECT_TRUE(defaults().objectForKey(key).is_null()) << key;
  }
  EXPECT_EQ(defaults().stringForKey(kBindPhone), "+85287654321");
  EXPECT_FALSE(FastCoder::unarchiveObjectWithFile(Sandbox::documents() + "/" + kCustomAvatarFile));
  ASSERT_TRUE(Login::pendingSignIn());
  EXPECT_EQ(Login::pendingSignIn()->userInfo["bmr_user_id"], "u10002");
  EXPECT_EQ(Bmr_Host(), sharedServer().baseURL());

  driver.pressAlertButton("确定");
  auto verify = top<OpenedScreen>();
  ASSERT_TRUE(verify);
  EXPECT_EQ(verify->name, "LoginVerifyCodeViewController");
  // Until the device is confirmed the server shows the phone masked.
  EXPECT_EQ(Login::pendingSignIn()->userInfo["phone"], "+86139****0274");
  EXPECT_EQ(verify->settings, (Value{{"strPhoneNumber", "139 **** 0274"}, {"codeType", 3}, {"login_type", 2},
                                     {"code", "+86"}}));

  // The code confirmed the device: now the session is stored as any sign-in's, with the whole
  // record the verification's answer gives.
  const Value masked = "+86139****0274";
  ASSERT_EQ(api("get-captcha", {{"phone", masked}, {"device_id", deviceId}}, Bmr_Host())["code"], 1);
  const Value verified = api("verify-captcha", {{"phone", masked}, {"captcha", "1234"}, {"bmr_user_id", "u10002"},
                                                {"action", 1}, {"device_id", deviceId}}, Bmr_Host());
  ASSERT_EQ(verified["code"], 1) << verified.dump();
  ASSERT_TRUE(Login::completePendingSignIn(verified["data"]["user_info"]));
  EXPECT_TRUE(defaults().boolForKey(kIsLogin));
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), "u10002");
  EXPECT_EQ(defaults().stringForKey(kBindPhone), "+8613910000274");
  EXPECT_EQ(defaults().objectForKey(kUserInfo)["phone"], "+8613910000274");
  // The enterprise sign-in screen comes first after a sign-out, and the security screens know
  // an enterprise user.
  EXPECT_EQ(defaults().objectForKey(kLoginType), Value(2));
  EXPECT_FALSE(Login::completePendingSignIn());
}

// A confirmation whose answer lacks the user's record (an older server) stores the sign-in's own
// record, but never the masked number as the phone to sign in with.
TEST_F(EnterpriseLoginTest, AConfirmationWithoutTheWholeRecordStoresNoMaskedPhone) {
  sharedServer().signInDevice("u10009", "setup-device");
  ASSERT_EQ(api("set-password", {{"bmr_user_id", "u10009"}, {"password", "pass-10009"}})["code"], 1);
  ASSERT_EQ(apiLogin(2, "emp1009", "pass-10009", "cfdemo", "setup-device")["code"], 1);
  ASSERT_EQ(api("set-account-protect-status", {{"bmr_user_id", "u10009"}, {"protected", 1}})["code"], 1);
  auto screen = show();
  signIn(*screen, "cfdemo", "emp1009", "pass-10009");
  ASSERT_TRUE(Login::pendingSignIn());
  ASSERT_NE(Utility::noneNullString(Login::pendingSignIn()->userInfo["phone"]).find('*'), std::string::npos);

  ASSERT_TRUE(Login::completePendingSignIn(Value{{"bmr_user_id", "u10010"}}));
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), "u10009");
  EXPECT_EQ(defaults().stringForKey(kBindPhone), "");
  EXPECT_EQ(defaults().objectForKey(kUserInfo)["phone"], "");
  const Value recent = FastCoder::unarchiveObjectWithFile(Sandbox::documents() + "/" + kCustomAvatarFile).value_or(Value());
  ASSERT_TRUE(recent.is_array() && !recent.empty()) << recent.dump();
  EXPECT_EQ(recent[0]["phone"], "");
}

TEST_F(EnterpriseLoginTest, AnAccountWithoutPhoneGoesOnToThePhoneBinding) {
  // Every sixth colleague has no phone; the fifth has one but no password until set here.
  sharedServer().signInDevice("u10005", "setup-device");
  ASSERT_EQ(api("set-password", {{"bmr_user_id", "u10005"}, {"password", "pass-10005"}})["code"], 1);
  ASSERT_EQ(api("unbind-phone", {{"bmr_user_id", "u10005"}})["code"], 1);
  auto screen = show();
  signIn(*screen, "cfdemo", "emp1005", "pass-10005");
  auto binding = top<OpenedScreen>();
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->name, "BindPhoneViewController");
  EXPECT_EQ(binding->settings, (Value{{"showSkip", true}, {"login_status", 1988}}));
  EXPECT_EQ(successes, 0);
  EXPECT_TRUE(defaults().boolForKey(kIsLogin));
}

TEST_F(EnterpriseLoginTest, TheGestureCodeGoesToTheKeychainAndNeverToThePlainStoreOrTheLog) {
  sharedServer().signInDevice("u10007", "setup-device");
  ASSERT_EQ(api("set-password", {{"bmr_user_id", "u10007"}, {"password", "pass-10007"}})["code"], 1);
  ASSERT_EQ(api("set-pattern-lock", {{"bmr_user_id", "u10007"}, {"password", "0143"}, {"enable", 1}})["code"], 1);
  auto screen = show();
  ::testing::internal::CaptureStderr();
  signIn(*screen, "cfdemo", "emp1007", "pass-10007");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(successes, 1) << driver.alertMessage();
  // The answer carries the enciphered code: the console has the outcome only.
  EXPECT_NE(log.find("login: success 1, code 1"), std::string::npos) << log;
  EXPECT_EQ(log.find(NSString_VTCategory::aesEncry("0143")), std::string::npos) << log;
  EXPECT_EQ(log.find("user_info"), std::string::npos) << log;
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0143");
  EXPECT_TRUE(VTGestureCode::get_screenStatus());
  EXPECT_EQ(defaults().objectForKey(kUserInfo)["gesture_password"], "");
  EXPECT_EQ(defaults().objectForKey(kUserInfo)["im"].count("im_user_password"), 0u);
}

TEST_F(EnterpriseLoginTest, NoAnswerOrABodyThatWouldLackTheDeviceIsServiceUnavailableOrNotSent) {
  auto screen = show();
  setBmr_public_host("http://127.0.0.1:9");  // nothing listens there
  signIn(*screen, "cfdemo", "demo", "secret");
  EXPECT_EQ(driver.alertMessage(), Login::kServiceUnavailable);
  driver.pressAlertButton("确定");
  EXPECT_EQ(successes + failures, 0);

  setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
  defaults().removeObjectForKey(kCacheDeviceId);
  signIn(*screen, "cfdemo", "demo", sharedServer().demoPassword());
  EXPECT_EQ(driver.alertMessage(), Login::kMissingDeviceText);
  EXPECT_EQ(successes + failures, 0);
  EXPECT_FALSE(defaults().boolForKey(kIsLogin));
}

TEST_F(EnterpriseLoginTest, FieldRulesAndTheGreetingOfARecentUser) {
  auto screen = show();
  driver.type(screen->txtf_entCode(), "CF demo");
  EXPECT_EQ(screen->txtf_entCode()->text(), "CFdemo");
  driver.type(screen->userCodeField(), " DEMO ");
  EXPECT_EQ(screen->lblWelcome()->text(), "欢迎使用岚拓澄帆");
  driver.type(screen->passwordField(), "abc");
  EXPECT_TRUE(screen->loginButton()->isEnabled());
  driver.type(screen->userCodeField(), "x");
  driver.type(screen->passwordField(), "d");  // focusing the password again empties it first
  EXPECT_EQ(screen->passwordField()->text(), "d");
  UIApplication::sharedApplication().resignActive();
  EXPECT_TRUE(screen->passwordField()->isSecureTextEntry());

  Utility::updateUserInfoCache({{"bmr_user_id", "u1"}, {"name", "演示"}, {"tenant_code", "cfdemo"},
                                {"erp_user_code", "demo"}});
  auto again = show();
  driver.type(again->txtf_entCode(), "CFDEMO");
  driver.type(again->userCodeField(), "Demo");
  EXPECT_EQ(again->lblWelcome()->text(), "欢迎回来");
  // Without an avatar address: the default avatar drawn for the name, kept in the memory cache.
  EXPECT_NE(again->logoImageView()->image(), UIImage::imageNamed("login1_logo"));
  EXPECT_EQ(again->logoImageView()->image()->size().width, 70);
}

// The start page the sign-in stores: the contacts tab of an enterprise that has switched its contacts
// off becomes the messages tab; any other page, or contacts left on, stays as the server said.
TEST_F(EnterpriseLoginTest, TheContactsTabAsStartPageGivesWayToTheMessagesWhenContactsAreOff) {
  const std::string user = "u10034";
  sharedServer().signInDevice(user, "setup-device");
  ASSERT_EQ(api("set-password", {{"bmr_user_id", user}, {"password", "pass-10034"}})["code"], 1);
  cfserver::Database db(cfserver::Database::pathIn(sharedServer().dataDir()));
  // The enterprise's switch is every test's: it is put back whatever happens here.
  struct ContactsBackOn {
    cfserver::Database& db;
    ~ContactsBackOn() {
      db.execute("UPDATE tenants SET address_enable = 1 WHERE code = ?", {std::string(LocalAppServer::kDemoEnterprise)});
    }
  } restore{db};
  const struct {
    bool contacts;
    const char* page;
    const char* stored;
  } cases[] = {{false, "200300", "200100"}, {false, "200400", "200400"}, {true, "200300", "200300"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.contacts ? " with contacts" : " without contacts"));
    db.execute("UPDATE tenants SET address_enable = ? WHERE code = ?",
               {std::int64_t{c.contacts}, std::string(LocalAppServer::kDemoEnterprise)});
    db.execute("UPDATE users SET page_code = ? WHERE bmr_user_id = ?", {std::string(c.page), user});
    successes = 0;
    auto screen = show();
    signIn(*screen, "cfdemo", "emp1034", "pass-10034");
    ASSERT_EQ(successes, 1) << driver.alertMessage();
    EXPECT_EQ(defaults().objectForKey(kUserInfo)["page_code"], c.page) << "the record keeps the server's";
    EXPECT_EQ(stored(kStartPageCode), c.stored);
    EXPECT_EQ(defaults().boolForKey(kAddressEnable), c.contacts);
  }
}

TEST_F(EnterpriseLoginTest, RendersAt320And414) {
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    auto screen = show();
    driver.type(screen->txtf_entCode(), "cfdemo");
    driver.type(screen->userCodeField(), "demo");
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    EXPECT_EQ(screen->loginButton()->frame().size.width, width - 60);
    // A touch on the background puts the keyboard away (above it: where the keyboard covered the
    // login button the screen has risen).
    driver.tapAt({5, UIKeyboard::sharedKeyboard().frame().origin.y - 2});
    EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
    driver.saveScreenPNG(width == 320 ? "signin/enterprise-320.png" : "signin/enterprise-414.png");
  }
}

// Only a 480-point screen moves the form above the keyboard; on taller screens the view never moves,
// whatever the keyboard covers.
TEST_F(EnterpriseLoginTest, TheViewRisesAboveTheKeyboardOnlyOnA480PointScreen) {
  const struct {
    UIScreenModel model;
    bool rises;
    const char* png;
  } cases[] = {
      {UIScreenModel::Phone320x480, true, "signin/enterprise-320x480-keyboard.png"},
      {UIScreenModel::Phone320x568, false, "signin/enterprise-320-keyboard.png"},
      {UIScreenModel::Phone414x896, false, "signin/enterprise-414x896-keyboard.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.png);
    UIScreen::mainScreen().setModel(c.model);
    auto screen = show();
    const CGRect resting = screen->view()->frame();
    driver.type(screen->passwordField(), "secret");
    settle();
    ASSERT_TRUE(UIKeyboard::sharedKeyboard().isVisible());
    const CGFloat keyboardTop = UIKeyboard::sharedKeyboard().frame().origin.y;
    const CGRect button = screen->loginButton()->convertRectToView(screen->loginButton()->bounds(), nullptr);
    LayoutCheckOptions layout;
    if (c.rises) {
      EXPECT_NEAR(CGRectGetMaxY(button), keyboardTop - 5, 0.5) << "the button's bottom 5 points above the keyboard";
      // The welcome picture rises out of sight with the screen while the keyboard shows.
      layout.ignore = {screen->logoImageView().get(), screen->lblWelcome().get()};
    } else {
      EXPECT_EQ(screen->view()->frame(), resting);
    }
    driver.saveScreenPNG(c.png, layout);
    screen->passwordField()->resignFirstResponder();
    settle();
    EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
    EXPECT_EQ(screen->view()->frame(), resting);
  }
}

}  // namespace
