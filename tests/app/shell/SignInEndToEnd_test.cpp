// The whole application against the real local server, signed into by each way a user has: phone
// and password, SMS code, enterprise account, switching between them with the screens' own buttons,
// and one user after another on the same device.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/DeviceKey.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/LoginScreenSupport.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/VTViewController_Login.h"
#include "app/signin/WelcomeViewController.h"
#include "app/workbench/AppCenterCell.h"
#include "app/workbench/MicroAppViewController.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "server/Database.h"
#include "tests/app/shell/EndToEndFixture.h"

namespace {

// Colleague 5 of the demo tenant: signs in by SMS code until a password is set; account "emp1005".
constexpr const char* kColleaguePhone = "13910000685";
constexpr const char* kColleagueId = "u10005";
constexpr const char* kColleagueAccount = "emp1005";
constexpr const char* kColleaguePassword = "Fan2026pass";
// The last tile of a filled often-used card.
constexpr const char* kMoreTile = "更多";
// The app server gives each device a key once its sign-in is whole.
#if __has_include("server/DeviceKeys.h")
constexpr bool kServerIssuesDeviceKeys = true;
#else
constexpr bool kServerIssuesDeviceKeys = false;
#endif

class SignInEndToEnd : public EndToEndTest {
 protected:
  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

  // The first launch, past the guide: the enterprise-account screen nobody signed in before sees.
  std::shared_ptr<VTPlatformLoginViewController> launchPastTheGuide() {
    EXPECT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    EXPECT_TRUE(sandbox.runUntilIdle());
    EXPECT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
    EXPECT_TRUE(sandbox.runUntilIdle());
    return signInRoot<VTPlatformLoginViewController>();
  }

  // The first screen of the sign-in flow in the window, when it is a T.
  template <class T>
  std::shared_ptr<T> signInRoot() const {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
    return stack && !stack->viewControllers().empty() ? std::dynamic_pointer_cast<T>(stack->viewControllers().front())
                                                      : nullptr;
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(driver.topViewController());
  }

  // Sign-out as the settings do it.
  void signOut() {
    delegate->request_logoff();
    VTSessionManager::sharedInstance().logout();
    ASSERT_TRUE(sandbox.runUntilIdle());
    ASSERT_FALSE(delegate->tabbarController());
  }

  static std::string userInfoText(const char* key) {
    const Value info = VTSessionManager::sharedInstance().loginUserInfo();
    const Value value = info.is_object() ? info.value(key, Value()) : Value();
    return value.is_string() ? value.get<std::string>() : "";
  }
  static std::optional<std::string> gestureCodeOf(const std::string& userId) {
    return KeychainStore::passwordForService(KeychainStore::defaultService(), "gesture3.0+" + userId);
  }
  // What the server answers the client's session for the device list: before a sign-in's step is
  // done, the answer it gives a request without a session.
  std::string deviceListRefusal() {
    const Value answer = call(Bmr_Host(), "get-device-list", {{"bmr_user_id", LocalAppServer::kDemoUserId}});
    return answer.value("code", Value()) == 1 ? "" : answer.value("message", Value("")).get<std::string>();
  }
  void changeOnServer(const std::string& sql) const {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    db.execute(sql);
  }
  // The demo user signs in on this device from elsewhere (the client's cookies stay as they were):
  // the sessions this device had end.
  void newerSignInOnThisDevice() {
    NSHTTPCookieStorage& store = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    const std::vector<NSHTTPCookie> kept = store.cookies();
    const Value answer =
        call(bmr_public_host(), "login",
             Utility::makeLoginRequestBody(LocalAppServer::kDemoAccount, server.demoPassword(),
                                           VTViewController_Login::kLoginByAccount, LocalAppServer::kDemoEnterprise));
    EXPECT_EQ(answer.value("code", Value()), 1) << answer.dump();
    for (const auto& cookie : store.cookies()) store.deleteCookie(cookie);
    for (const auto& cookie : kept) store.setCookie(cookie);
  }
  // The enterprise-account screen of the sign-in flow, emptied and typed into again.
  void signInAgain() {
    auto account = signInRoot<VTPlatformLoginViewController>();
    ASSERT_TRUE(account);
    for (const auto& field : {account->txtf_entCode(), account->userCodeField(), account->passwordField()}) {
      ASSERT_TRUE(driver.clear(field));
    }
    signInWithDemoAccount(account);
  }
  static std::string recentUsersFile() {
    std::ifstream in(Sandbox::documents() + "/" + kCustomAvatarFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(SignInEndToEnd, PhoneAndPasswordThenAColleagueBySmsThenByEnterpriseAccount) {
  auto account = launchPastTheGuide();
  ASSERT_TRUE(account);

  // The user switches to the phone screen; its first-use tip is read once.
  ASSERT_TRUE(driver.tapText(VTPlatformLoginViewController::kPhoneLoginTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto phone = signInRoot<LoginByPhoneViewController>();
  ASSERT_TRUE(phone);
  EXPECT_EQ(driver.alertMessage(), LoginByPhoneViewController::kTipMessage);
  ASSERT_TRUE(driver.pressAlertButton(LoginByPhoneViewController::kTipButton));
  EXPECT_TRUE(driver.saveScreenPNG("signin_e2e_phone.png"));

  // 1. The demo user by phone and password.
  ASSERT_TRUE(driver.type(phone->txtf_phone(), std::string(LocalAppServer::kDemoPhone).substr(3)));
  ASSERT_TRUE(driver.type(phone->txtf_pwd(), server.demoPassword()));
  ASSERT_TRUE(driver.tap(phone->btn_login()));
  ASSERT_NO_FATAL_FAILURE(expectTheWorkbench("signin_e2e_workbench_demo.png"));
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), LocalAppServer::kDemoUserId);
  EXPECT_EQ(defaults().integerForKey(kLoginType), VTViewController_Login::kLoginByPassword);
  const std::string demoName = userInfoText("name");
  ASSERT_FALSE(demoName.empty());
  VTGestureCode::set_gestureCode("01258");
  VTGestureCode::set_screenStatus(true);
  // The demo user keeps an often-used app, saved as the often-used screen saves it.
  const Value all = call(Bmr_Host(), "get-all-often-used", {{"bmr_user_id", LocalAppServer::kDemoUserId}});
  const Value apps = all["data"].value("apps", Value::array());
  ASSERT_FALSE(apps.empty()) << all.dump();
  const Value first = apps[0]["modules"][0];
  const Value saved = call(Bmr_Host(), "set-my-often-used",
                           {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"modules", Value::array({first["id"]})}});
  ASSERT_EQ(saved.value("code", Value()), 1) << saved.dump();
  NSNotificationCenter::defaultCenter().postNotificationName(MicroAppViewController::kOftenUsedChangedNotification);
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText(kMoreTile) != nullptr; }));
  EXPECT_FALSE(driver.findByText(AddOftenCell::kText));

  // Signed out, the phone screen of the last way in shows again; the SMS way is its button.
  ASSERT_NO_FATAL_FAILURE(signOut());
  phone = signInRoot<LoginByPhoneViewController>();
  ASSERT_TRUE(phone) << "the last sign-in was by phone";
  ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kSmsLoginTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto input = top<InputPhoneViewController>();
  ASSERT_TRUE(input);
  ASSERT_TRUE(driver.clear(input->txtf_phone()));
  ASSERT_TRUE(driver.type(input->txtf_phone(), kColleaguePhone));
  EXPECT_TRUE(driver.saveScreenPNG("signin_e2e_sms_phone.png"));
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto code = top<LoginVerifyCodeViewController>();
  ASSERT_TRUE(code);
  EXPECT_TRUE(code->isCountingDown()) << "the code was asked for on opening";
  EXPECT_TRUE(driver.saveScreenPNG("signin_e2e_sms_code.png"));

  // 2. The colleague by the code the server sent; the first password is set on the way in.
  ASSERT_TRUE(driver.type(code->txtf_code(), "1234"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto password = top<SetPwdViewController>();
  ASSERT_TRUE(password);
  ASSERT_TRUE(driver.type(password->txtf_pwd(), kColleaguePassword));
  ASSERT_TRUE(driver.type(password->txtf_pwd_confirm(), kColleaguePassword));
  EXPECT_TRUE(driver.saveScreenPNG("signin_e2e_first_password.png"));
  ASSERT_TRUE(driver.tap(password->btnNextStep()));
  ASSERT_NO_FATAL_FAILURE(expectTheWorkbench("signin_e2e_workbench_colleague.png"));
  EXPECT_TRUE(driver.findByText(AddOftenCell::kText)) << "the colleague has no often-used app yet";
  EXPECT_FALSE(driver.findByText(kMoreTile));

  // Nothing of the demo user is the colleague's.
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), kColleagueId);
  EXPECT_EQ(userInfoText("bmr_user_id"), kColleagueId);
  const std::string colleagueName = userInfoText("name");
  EXPECT_NE(colleagueName, demoName);
  EXPECT_EQ(defaults().stringForKey(kBindPhone), std::string("+86") + kColleaguePhone);
  EXPECT_EQ(defaults().stringForKey(kErpAccount), kColleagueAccount);
  EXPECT_EQ(defaults().objectForKey(ImManager::kImCurrentUserKey).value("bmrUserId", Value()), kColleagueId);
  EXPECT_EQ(defaults().integerForKey(kLoginType), VTViewController_Login::kLoginBySmsCode);
  EXPECT_FALSE(VTGestureCode::has_gestureCode()) << "the demo user's pattern does not unlock the colleague";
  EXPECT_FALSE(VTGestureCode::get_screenStatus());
  UIApplication::sharedApplication().enterBackground();
  sandbox.advance(31);
  UIApplication::sharedApplication().enterForeground();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing()) << "the demo user's lock is not the colleague's";
  // The recent users keep greetings only: no secret of either user.
  const std::string recent = recentUsersFile();
  EXPECT_EQ(recent.find(server.demoPassword()), std::string::npos);
  EXPECT_EQ(recent.find(kColleaguePassword), std::string::npos);
  EXPECT_EQ(recent.find("01258"), std::string::npos);

  // 3. Signed out again, the colleague switches to the enterprise account with the new password.
  ASSERT_NO_FATAL_FAILURE(signOut());
  phone = signInRoot<LoginByPhoneViewController>();
  ASSERT_TRUE(phone) << "the last sign-in was by SMS code";
  ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kAccountLoginTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  account = signInRoot<VTPlatformLoginViewController>();
  ASSERT_TRUE(account);
  // The last user's account is offered and greeted; the demo user's is not.
  EXPECT_EQ(account->txtf_entCode()->text(), LocalAppServer::kDemoEnterprise);
  EXPECT_EQ(account->userCodeField()->text(), kColleagueAccount);
  EXPECT_EQ(account->lblWelcome()->text(), LoginScreenSupport::kWelcomeBack);
  EXPECT_TRUE(driver.saveScreenPNG("signin_e2e_account_returning.png"));
  ASSERT_TRUE(driver.type(account->passwordField(), kColleaguePassword));
  ASSERT_TRUE(driver.tap(account->loginButton()));
  ASSERT_NO_FATAL_FAILURE(expectTheWorkbench("signin_e2e_workbench_account.png"));
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), kColleagueId);
  EXPECT_EQ(defaults().integerForKey(kLoginType), VTViewController_Login::kLoginByAccount);

  // The demo user's pattern is kept under the demo user alone; the colleague has none.
  EXPECT_EQ(gestureCodeOf(LocalAppServer::kDemoUserId).value_or(""), "01258");
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
}

// A protected account on a device it never used: the password alone gives a session that reads
// nothing; the code confirms the device, and with it come the record the sign-in held back (the
// pattern kept on the server) and the main interface.
TEST_F(SignInEndToEnd, AProtectedAccountOnANewDeviceIsInOnlyOnceItsCodeConfirmsTheDevice) {
  server.signInDevice(LocalAppServer::kDemoUserId, "device-usual");
  ASSERT_EQ(call(server.baseURL(), "set-account-protect-status", {{"bmr_user_id", LocalAppServer::kDemoUserId},
                                                                   {"protected", 1}})["code"],
            1);
  ASSERT_EQ(call(server.baseURL(), "set-pattern-lock",
                 {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"password", "01258"}, {"enable", 0}})["code"],
            1);

  auto account = launchPastTheGuide();
  ASSERT_TRUE(account);
  signInWithDemoAccount(account);
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.alertMessage() == VTViewController_Login::kNewDeviceText; }));
  EXPECT_EQ(deviceListRefusal(), AppDelegate::kLoginInvalidText);
  EXPECT_FALSE(gestureCodeOf(LocalAppServer::kDemoUserId));
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto code = top<LoginVerifyCodeViewController>();
  ASSERT_TRUE(code);
  EXPECT_TRUE(driver.saveScreenPNG("signin_e2e_new_device_code.png"));
  ASSERT_TRUE(driver.type(code->txtf_code(), "1234"));
  ASSERT_NO_FATAL_FAILURE(expectTheWorkbench("signin_e2e_workbench_new_device.png"));
  EXPECT_EQ(deviceListRefusal(), "");
  EXPECT_EQ(gestureCodeOf(LocalAppServer::kDemoUserId).value_or(""), "01258");
  EXPECT_EQ(defaults().integerForKey(kLoginType), VTViewController_Login::kLoginByAccount);
}

// The enterprise forces protection and the account has no phone: the sign-in goes on to the binding
// (no skip), whose session reads nothing else; bound, it is in.
TEST_F(SignInEndToEnd, AnAccountWithoutPhoneUnderForcedProtectionIsInOnlyOnceAPhoneIsBound) {
  changeOnServer("UPDATE users SET phone = NULL WHERE bmr_user_id = 'u10000'");
  changeOnServer("UPDATE tenants SET forced_protected = 1");
  auto account = launchPastTheGuide();
  ASSERT_TRUE(account);
  signInWithDemoAccount(account);
  ASSERT_TRUE(sandbox.runUntil([&] { return top<BindPhoneViewController>() != nullptr; }));
  auto binding = top<BindPhoneViewController>();
  EXPECT_FALSE(driver.findByText(BindPhoneViewController::kSkipTitle));
  EXPECT_EQ(deviceListRefusal(), AppDelegate::kLoginInvalidText);
  ASSERT_TRUE(driver.type(binding->txtf_phone(), "13611112222"));
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  ASSERT_TRUE(sandbox.runUntil([&] { return top<LoginVerifyCodeViewController>() != nullptr; }));
  auto code = top<LoginVerifyCodeViewController>();
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(driver.type(code->txtf_code(), "1234"));
  ASSERT_NO_FATAL_FAILURE(expectTheWorkbench("signin_e2e_workbench_bound.png"));
  EXPECT_EQ(deviceListRefusal(), "");
  EXPECT_EQ(defaults().stringForKey(kBindPhone), "+8613611112222");
}

// A newer sign-in of the account on this device ended the session of a step still waiting (the
// new-device code, the binding the enterprise requires): when the server refuses the step for it,
// the step's screens go, the sign-in screen says why, and nothing of the ended sign-in is pending.
TEST_F(SignInEndToEnd, AStepWhoseSessionANewerSignInEndedGivesWayToTheSignIn) {
  const char* const steps[] = {"the new-device code", "the binding the enterprise requires"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    const bool newDevice = step == steps[0];
    if (newDevice) {
      server.signInDevice(LocalAppServer::kDemoUserId, "device-usual");
      ASSERT_EQ(call(server.baseURL(), "set-account-protect-status",
                     {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"protected", 1}})["code"],
                1);
      auto account = launchPastTheGuide();
      ASSERT_TRUE(account);
      signInWithDemoAccount(account);
      ASSERT_TRUE(sandbox.runUntil([&] { return driver.alertMessage() == VTViewController_Login::kNewDeviceText; }));
      ASSERT_TRUE(driver.pressAlertButton("确定"));
      ASSERT_TRUE(sandbox.runUntilIdle());
      ASSERT_TRUE(top<LoginVerifyCodeViewController>());
      newerSignInOnThisDevice();
    } else {
      changeOnServer("UPDATE users SET phone = NULL, protected = 0 WHERE bmr_user_id = 'u10000'");
      changeOnServer("UPDATE tenants SET forced_protected = 1");
      ASSERT_NO_FATAL_FAILURE(signInAgain());
      ASSERT_TRUE(sandbox.runUntil([&] { return top<BindPhoneViewController>() != nullptr; }));
      newerSignInOnThisDevice();
      auto binding = top<BindPhoneViewController>();
      ASSERT_TRUE(driver.type(binding->txtf_phone(), "13611112222"));
      ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
      ASSERT_TRUE(sandbox.runUntil([&] { return top<LoginVerifyCodeViewController>() != nullptr; }));
      ASSERT_TRUE(sandbox.runUntilIdle());
    }
    ASSERT_TRUE(driver.type(top<LoginVerifyCodeViewController>()->txtf_code(), "1234"));
    ASSERT_TRUE(sandbox.runUntil([&] { return driver.alertMessage() == AppDelegate::kLoginInvalidText; }));
    ASSERT_TRUE(sandbox.runUntilIdle());
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->viewControllers().size(), 1u) << "the step's screens are still there";
    EXPECT_TRUE(signInRoot<VTPlatformLoginViewController>());
    EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
    EXPECT_FALSE(delegate->invoke_no_often_device()) << "a new-device check still pending";
    EXPECT_EQ(VTViewController_Login::unfinishedSignIn(), 0u);
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_FALSE(delegate->tabbarController());
  }
}

// A whole sign-in leaves its key in the keychain alone (never in the user defaults or the console);
// the next sign-in proves the device with it, and without it the device is a new one, confirmed by
// its code.
TEST_F(SignInEndToEnd, AWholeSignInLeavesItsKeyInTheKeychainAndTheNextProvesTheDeviceWithIt) {
  if (!kServerIssuesDeviceKeys) GTEST_SKIP() << "server issues device_key after merge";
  auto account = launchPastTheGuide();
  ASSERT_TRUE(account);
  testing::internal::CaptureStderr();
  signInWithDemoAccount(account);
  const bool signedIn = sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; });
  const std::string console = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(signedIn);
  const std::string first = DeviceKey::stored().value_or("");
  ASSERT_EQ(first.size(), 64u) << "the sign-in left no key";
  EXPECT_EQ(console.find(first), std::string::npos) << "written to the console";
  EXPECT_EQ(defaults().dictionaryRepresentation().dump().find(first), std::string::npos) << "in the user defaults";

  // Protected, the account asks a device the server does not know for a code.
  ASSERT_EQ(call(Bmr_Host(), "set-account-protect-status",
                 {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"protected", 1}})["code"],
            1);
  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signInAgain());
  ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }))
      << "the device was not known by its key: " << driver.alertMessage();
  const std::string second = DeviceKey::stored().value_or("");
  EXPECT_EQ(second.size(), 64u);
  EXPECT_NE(second, first) << "each whole sign-in gives a new key";

  ASSERT_TRUE(KeychainStore::deletePassword(KeychainStore::defaultService(), DeviceKey::kAccount));
  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signInAgain());
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.alertMessage() == VTViewController_Login::kNewDeviceText; }))
      << "without its key the device is known by its identifier alone";
  EXPECT_FALSE(DeviceKey::stored());
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(driver.type(top<LoginVerifyCodeViewController>()->txtf_code(), "1234"));
  ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }));
  EXPECT_EQ(DeviceKey::stored().value_or("").size(), 64u) << "the confirmed device got no key";
}

}  // namespace
