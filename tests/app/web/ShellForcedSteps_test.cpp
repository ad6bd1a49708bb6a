// No road walks past a step the user must finish: on each screen that rules its back (the phone
// binding and the pattern an enterprise requires, the steps of a sign-in, the enterprise code), the
// swipe does what the back item does, and a home-screen shortcut, a push tapped in the background, a
// universal link and a link of the scheme change nothing while the step is up, in a tab's stack or in
// one presented over the tabs; the link waits and opens once the step is done. The whole application
// against the real local server, in its window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/core/NSString_URLEncoding.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeViewController.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/EnterpriseCodeViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/VTViewController_Login.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/photos/CameraDevice.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationShortcutItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "server/Database.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

constexpr const char* kHeldPage = "/h5/held";
constexpr const char* kSignOutSheet = "退出后，你将不再收到来自岚拓澄帆的消息";

// One server for the file's tests; each test puts the demo account back as seeded first.
LocalAppServer& stepsServer() {
  static LocalAppServer server;
  return server;
}

void onServerDatabase(const std::string& sql, const std::vector<cfserver::SqlValue>& arguments = {}) {
  cfserver::Database db(cfserver::Database::pathIn(stepsServer().dataDir()));
  db.execute(sql, arguments);
}

class ShellForcedSteps : public AppSandboxTest {
 public:
  // A step: how the application gets there from its sign-in screen, and how the user finishes it.
  struct Step {
    const std::type_info& screen;
    bool forced;              // in the main interface: back offers only signing out
    bool entriesWaitForIt;    // a signed-in step: a link waits for it (nobody signed in: dropped)
    std::function<void(ShellForcedSteps&)> reach;
    std::function<void(ShellForcedSteps&)> finish;
  };

  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    CameraDevice::setNoCamera();  // the scanner comes up without the machine's camera
    stepsServer().pointDeploymentHere();
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    onServerDatabase("UPDATE tenants SET forced_protected = 0, forced_gesture = 0");
    onServerDatabase("UPDATE users SET phone = ?, protected = 0, gesture_enable = 0, gesture_password = ''"
                     " WHERE bmr_user_id = ?",
                     {std::string(LocalAppServer::kDemoPhone), std::string(LocalAppServer::kDemoUserId)});
    onServerDatabase("DELETE FROM devices WHERE user = (SELECT id FROM users WHERE bmr_user_id = ?)",
                     {std::string(LocalAppServer::kDemoUserId)});
    NSUserDefaults::standardUserDefaults().setBool(true, "V2");  // the guide was seen
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
  void TearDown() override {
    VTGestureUnlockViewController::removeGestureUnlockView();
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
    sandbox.runUntilIdle();
    VTViewController_Login::clearPendingSignIn();
    CameraDevice::reset();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  AppSandbox& box() { return sandbox; }
  std::shared_ptr<UIViewController> top() const { return driver.topViewController(); }
  bool settles() {
    sandbox.advance(0.5);
    const bool idle = sandbox.runUntilIdle();
    driver.settle();
    return idle;
  }
  template <class T>
  bool reaches() {
    const bool on = sandbox.runUntil([&] { return std::dynamic_pointer_cast<T>(top()) != nullptr; });
    driver.settle();
    return on;
  }

  // The sign-in flow's stack, back to its first screen.
  std::shared_ptr<VTPlatformLoginViewController> signInRoot() {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController());
    if (!stack) return nullptr;
    stack->popToRootViewControllerAnimated(false);
    driver.settle();
    return std::dynamic_pointer_cast<VTPlatformLoginViewController>(stack->viewControllers().front());
  }
  // The enterprise-account sign-in of the demo user, typed and tapped.
  void signInByAccount(const std::string& enterprise = LocalAppServer::kDemoEnterprise) {
    auto screen = signInRoot();
    ASSERT_TRUE(screen);
    for (const auto& [field, text] : {std::pair{screen->txtf_entCode(), enterprise},
                                      std::pair{screen->userCodeField(), std::string(LocalAppServer::kDemoAccount)},
                                      std::pair{screen->passwordField(), stepsServer().demoPassword()}}) {
      ASSERT_TRUE(driver.clear(field));
      ASSERT_TRUE(driver.type(field, text));
    }
    ASSERT_TRUE(driver.tap(screen->loginButton()));
  }
  void signInToTheTabs() {
    ASSERT_NO_FATAL_FAILURE(signInByAccount());
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }));
    ASSERT_TRUE(settles());
  }
  void typeCode(const std::string& code) {
    ASSERT_TRUE(reaches<LoginVerifyCodeViewController>());
    auto screen = std::dynamic_pointer_cast<LoginVerifyCodeViewController>(top());
    ASSERT_TRUE(driver.type(screen->txtf_code(), code));
  }

  // The user's own ways out: the back item of the top screen, or a swipe from the left edge.
  void leave(bool bySwipe) {
    if (bySwipe) {
      ASSERT_TRUE(TouchDriver::panAt(*delegate->window(), {4, 300}, {260, 300}));
    } else {
      auto stack = driver.visibleNavigationController();
      ASSERT_TRUE(stack);
      const auto left = stack->navigationBar().leftItemViews();
      ASSERT_FALSE(left.empty());
      ASSERT_TRUE(driver.tap(left.front()));
    }
    ASSERT_TRUE(settles());
  }

  // What leaving left behind, to compare the back item's way with the swipe's.
  std::string outcome() const {
    auto shown = top();
    const UIViewController* screen = shown.get();
    return std::string(screen ? typeid(*screen).name() : "none") + " signed in " +
           std::to_string(VTSessionManager::sharedInstance().isLogined()) + " cookie " +
           std::to_string(VTSessionManager::sharedInstance().holdsServerCookies()) + " alert '" + driver.alertTitle() +
           "'";
  }

  // The screens of a class anywhere in the window's stacks, those presented over the tabs included.
  template <class T>
  std::size_t screensShown() const {
    std::size_t shown = 0;
    auto count = [&](const std::shared_ptr<UIViewController>& root) {
      if (auto stack = std::dynamic_pointer_cast<UINavigationController>(root)) {
        for (const auto& screen : stack->viewControllers()) shown += std::dynamic_pointer_cast<T>(screen) != nullptr;
      }
    };
    if (auto tabs = delegate->tabbarController()) {
      for (const auto& tab : tabs->viewControllers()) count(tab);
      for (auto presented = tabs->presentedViewController(); presented; presented = presented->presentedViewController()) {
        count(presented);
      }
    } else {
      count(delegate->window()->rootViewController());
    }
    return shown;
  }
  // Light-app pages open.
  std::size_t pagesOpen() const { return screensShown<MainViewController>(); }
  // Phone bindings up.
  std::size_t bindingsShown() const { return screensShown<BindPhoneViewController>(); }

  // The binding the enterprise requires is up: the user goes to read the code in another app and
  // comes back, three times, and answers what the application asks as a user does.
  void returnWhileBinding(const Step& step) {
    ASSERT_NO_FATAL_FAILURE(step.reach(*this));
    const auto binding = top();
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      UIApplication::sharedApplication().enterBackground();
      sandbox.advance(5);
      UIApplication::sharedApplication().enterForeground();
      ASSERT_TRUE(settles());
      if (driver.alertMessage() == AppDelegate::kForcedProtectText) {
        ADD_FAILURE() << "the binding was asked for again";
        ASSERT_TRUE(driver.pressAlertButton("前往开启"));
        ASSERT_TRUE(settles());
      }
    }
    EXPECT_EQ(bindingsShown(), 1u);
    EXPECT_EQ(top(), binding);

    arriveFromOutside(std::size(kEntries) - 1);
    ASSERT_TRUE(settles());
    EXPECT_TRUE(delegate->hasHeldEntry());
    ASSERT_NO_FATAL_FAILURE(step.finish(*this));
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() && bindingsShown() == 0; }))
        << "bound, the binding is still up: " << outcome();
    ASSERT_TRUE(settles());
    ASSERT_TRUE(sandbox.runUntil([&] { return pagesOpen() == 1; })) << "the link that waited did not open";
    ASSERT_TRUE(settles());
    EXPECT_EQ(bindingsShown(), 0u);
    EXPECT_EQ(pagesOpen(), 1u);
    EXPECT_FALSE(delegate->hasHeldEntry());
    EXPECT_TRUE(std::dynamic_pointer_cast<MainViewController>(top()));
  }

  // The scanner in a stack of its own over the tabs, as the messages tab's "扫一扫" brings it up.
  std::shared_ptr<UINavigationController> openScanner() {
    Utility::openScan(delegate->tabbarController()->selectedViewController()->childViewControllers().back(), 0);
    driver.settle();
    auto scanner = std::dynamic_pointer_cast<UINavigationController>(delegate->tabbarController()->presentedViewController());
    EXPECT_TRUE(scanner && std::dynamic_pointer_cast<SubLBXScanViewController>(scanner->topViewController()));
    return scanner;
  }

  // The entries that come from outside; the link of the scheme, last, is the one that waits.
  void arriveFromOutside(std::size_t entry) {
    UIApplication& application = UIApplication::sharedApplication();
    const std::string link = NSString_URLEncoding::URLEncodedString(stepsServer().baseURL() + kHeldPage);
    switch (entry) {
      case 0:
        delegate->applicationPerformActionForShortcutItem(application, {AppDelegate::kShortcutOftenUsed, "", nullptr},
                                                          nullptr);
        break;
      case 1:
        delegate->setAppStatus(3);
        delegate->applicationDidReceiveRemoteNotification(application, {{"sn", "77"}});
        delegate->setAppStatus(AppDelegate::kAppStatusActive);
        break;
      case 2:
        delegate->continueUserActivity(AppDelegate::kActivityTypeBrowsingWeb,
                                       "https://127.0.0.1/cfnulink/h5-link?url=" + link);
        break;
      default:
        delegate->applicationOpenURL(application, "chengfan://cfn/h5/link?url=" + link, "", Value());
        break;
    }
  }
  static constexpr const char* kEntries[] = {"a home-screen shortcut", "a push tapped in the background",
                                             "a universal link", "a link of the scheme"};

  // Every road on the step: back and swipe alike, then the entries, then the step finished.
  void walk(const Step& step) {
    ASSERT_NO_FATAL_FAILURE(step.reach(*this));
    auto screen = top();
    ASSERT_TRUE(screen);
    const UIViewController& shown = *screen;
    ASSERT_TRUE(typeid(shown) == step.screen) << typeid(shown).name();

    if (step.forced) {
      for (const bool bySwipe : {false, true}) {
        SCOPED_TRACE(bySwipe ? "swipe" : "back item");
        ASSERT_NO_FATAL_FAILURE(leave(bySwipe));
        EXPECT_EQ(driver.alertTitle(), kSignOutSheet) << "leaving offers only signing out";
        EXPECT_EQ(top(), screen);
        ASSERT_TRUE(driver.pressAlertButton("取消"));
        ASSERT_TRUE(settles());
        EXPECT_EQ(top(), screen);
      }
    } else {
      std::string outcomes[2];
      for (const bool bySwipe : {false, true}) {
        SCOPED_TRACE(bySwipe ? "swipe" : "back item");
        if (bySwipe) {
          ASSERT_NO_FATAL_FAILURE(step.reach(*this));
        }
        ASSERT_NO_FATAL_FAILURE(leave(bySwipe));
        outcomes[bySwipe] = outcome();
        EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined()) << "the sign-in is left, not finished";
        EXPECT_FALSE(VTSessionManager::sharedInstance().holdsServerCookies()) << "its session is kept";
      }
      EXPECT_EQ(outcomes[1], outcomes[0]) << "the swipe does what the back item does";
      ASSERT_NO_FATAL_FAILURE(step.reach(*this));
      screen = top();
    }

    auto stack = screen->navigationController();
    ASSERT_TRUE(stack);
    const auto screens = stack->viewControllers();
    const auto tabs = delegate->tabbarController();
    const std::size_t tab = tabs ? tabs->selectedIndex() : 0;
    for (std::size_t entry = 0; entry < std::size(kEntries); ++entry) {
      SCOPED_TRACE(kEntries[entry]);
      arriveFromOutside(entry);
      ASSERT_TRUE(settles());
      EXPECT_EQ(top(), screen) << "the step was walked past";
      EXPECT_EQ(stack->viewControllers(), screens);
      EXPECT_EQ(delegate->tabbarController(), tabs);
      if (tabs) {
        EXPECT_EQ(tabs->selectedIndex(), tab);
      }
      EXPECT_EQ(pagesOpen(), 0u);
    }
    EXPECT_EQ(delegate->hasHeldEntry(), step.entriesWaitForIt);

    ASSERT_NO_FATAL_FAILURE(step.finish(*this));
    ASSERT_TRUE(sandbox.runUntil([&] { return stack->topViewController() != screen || !tabs; }));
    ASSERT_TRUE(settles());
    if (!step.entriesWaitForIt) {
      EXPECT_EQ(pagesOpen(), 0u);
      return;
    }
    ASSERT_TRUE(sandbox.runUntil([&] { return pagesOpen() == 1; })) << "the link that waited did not open";
    auto page = std::dynamic_pointer_cast<MainViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_NE(page->startPage().find(kHeldPage), std::string::npos) << page->startPage();
    EXPECT_FALSE(delegate->hasHeldEntry());
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> delegate;
};

// The steps the enterprise requires come over whatever the user has up: a tab's own screen, or a
// stack presented over the tabs (the scanner here), on which they are pushed.
ShellForcedSteps::Step enterpriseBinding(bool overScanner) {
  return {typeid(BindPhoneViewController), true, true,
          [overScanner](ShellForcedSteps& t) {
            onServerDatabase("UPDATE tenants SET forced_protected = 1");
            ASSERT_NO_FATAL_FAILURE(t.signInToTheTabs());
            auto scanner = overScanner ? t.openScanner() : nullptr;
            onServerDatabase("UPDATE users SET phone = NULL WHERE bmr_user_id = ?",
                             {std::string(LocalAppServer::kDemoUserId)});
            t.delegate->requestGetUserInfo(false);
            ASSERT_TRUE(t.box().runUntil([&] { return t.driver.alertMessage() == AppDelegate::kForcedProtectText; }));
            ASSERT_TRUE(t.driver.pressAlertButton("前往开启"));
            ASSERT_TRUE(t.reaches<BindPhoneViewController>());
            if (overScanner) {
              ASSERT_EQ(t.top()->navigationController(), scanner);
            }
          },
          [](ShellForcedSteps& t) {
            auto binding = std::dynamic_pointer_cast<BindPhoneViewController>(t.top());
            ASSERT_TRUE(binding);
            ASSERT_TRUE(t.driver.type(binding->txtf_phone(), "13912345678"));
            ASSERT_TRUE(t.driver.tap(binding->btn_next()));
            ASSERT_NO_FATAL_FAILURE(t.typeCode("1234"));
          }};
}

// The sign-in of an account without a phone, in an enterprise that forces protection: it goes on to
// the binding, without a skip.
ShellForcedSteps::Step forcedSignInBinding() {
  ShellForcedSteps::Step step = enterpriseBinding(false);
  step.reach = [](ShellForcedSteps& t) {
    onServerDatabase("UPDATE tenants SET forced_protected = 1");
    onServerDatabase("UPDATE users SET phone = NULL WHERE bmr_user_id = ?", {std::string(LocalAppServer::kDemoUserId)});
    ASSERT_NO_FATAL_FAILURE(t.signInByAccount());
    ASSERT_TRUE(t.reaches<BindPhoneViewController>());
  };
  return step;
}

// However often the application comes back while the binding is up, it is shown once; bound, the
// user goes where the flow goes on (in a sign-in, the main interface), then the link that waited.
TEST_F(ShellForcedSteps, ReturnsToTheForegroundShowTheRequiredBindingOnce) { returnWhileBinding(enterpriseBinding(false)); }

TEST_F(ShellForcedSteps, ReturnsToTheForegroundShowTheRequiredBindingOfASignInOnce) {
  returnWhileBinding(forcedSignInBinding());
}

ShellForcedSteps::Step enterprisePattern(bool overScanner) {
  return {typeid(VTGestureCodeViewController), true, true,
          [overScanner](ShellForcedSteps& t) {
            onServerDatabase("UPDATE tenants SET forced_gesture = 1");
            ASSERT_NO_FATAL_FAILURE(t.signInToTheTabs());
            auto scanner = overScanner ? t.openScanner() : nullptr;
            ASSERT_TRUE(t.box().runUntil([&] { return t.driver.alertMessage() == AppDelegate::kForcedGestureText; }));
            ASSERT_TRUE(t.driver.pressAlertButton("确定"));
            ASSERT_TRUE(t.reaches<VTGestureCodeViewController>());
            if (overScanner) {
              ASSERT_EQ(t.top()->navigationController(), scanner);
            }
          },
          [](ShellForcedSteps& t) {
            auto pattern = std::dynamic_pointer_cast<VTGestureCodeViewController>(t.top());
            ASSERT_TRUE(pattern);
            pattern->request_set_gesture("01258", true);
            ASSERT_TRUE(t.box().runUntil([] { return VTGestureCode::get_gestureCode() == "01258"; }));
            t.box().advance(2.5);  // the success tip, then the screen leaves
          }};
}

TEST_F(ShellForcedSteps, ThePhoneBindingTheEnterpriseRequires) { walk(enterpriseBinding(false)); }

TEST_F(ShellForcedSteps, ThePhoneBindingTheEnterpriseRequiresOverTheScanner) { walk(enterpriseBinding(true)); }

TEST_F(ShellForcedSteps, ThePatternTheEnterpriseRequires) { walk(enterprisePattern(false)); }

TEST_F(ShellForcedSteps, ThePatternTheEnterpriseRequiresOverTheScanner) { walk(enterprisePattern(true)); }

ShellForcedSteps::Step signInBinding() {
  return {typeid(BindPhoneViewController), false, true,
          [](ShellForcedSteps& t) {
            onServerDatabase("UPDATE users SET phone = NULL WHERE bmr_user_id = ?",
                             {std::string(LocalAppServer::kDemoUserId)});
            ASSERT_NO_FATAL_FAILURE(t.signInByAccount());
            ASSERT_TRUE(t.reaches<BindPhoneViewController>());
          },
          [](ShellForcedSteps& t) {
            ASSERT_TRUE(t.driver.tapText(BindPhoneViewController::kSkipTitle));
            ASSERT_TRUE(t.driver.pressAlertButton(BindPhoneViewController::kSkipButton));
          }};
}

ShellForcedSteps::Step smsFirstPassword() {
  return {typeid(SetPwdViewController), false, true,
          [](ShellForcedSteps& t) {
            auto root = t.signInRoot();
            ASSERT_TRUE(root);
            auto code = LoginVerifyCodeViewController::create();
            code->setCodeType(1);
            code->setIs_login_operation(true);
            code->setCode("+86");
            code->setStrPhoneNumber(std::string(LocalAppServer::kDemoPhone).substr(3));
            root->navigationController()->pushViewController(code, false);
            ASSERT_NO_FATAL_FAILURE(t.typeCode("1234"));
            ASSERT_TRUE(t.reaches<SetPwdViewController>());
          },
          [](ShellForcedSteps& t) {
            ASSERT_TRUE(t.driver.tap(std::dynamic_pointer_cast<SetPwdViewController>(t.top())->rightButton()));
          }};
}

TEST_F(ShellForcedSteps, ThePhoneBindingOfASignIn) { walk(signInBinding()); }

TEST_F(ShellForcedSteps, TheFirstPasswordAfterAnSmsSignIn) { walk(smsFirstPassword()); }

// A link that waited for a sign-in the user then left was for that sign-in: it opens neither on the
// sign-in screen nor after the next sign-in.
TEST_F(ShellForcedSteps, ALinkThatWaitedForALeftSignInIsDropped) {
  const std::pair<const char*, Step> steps[] = {{"the phone binding", signInBinding()},
                                                {"the first password", smsFirstPassword()}};
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(step.reach(*this));
    arriveFromOutside(std::size(kEntries) - 1);
    ASSERT_TRUE(settles());
    ASSERT_TRUE(delegate->hasHeldEntry());
    ASSERT_NO_FATAL_FAILURE(leave(false));
    EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
    EXPECT_FALSE(delegate->hasHeldEntry());
    EXPECT_EQ(pagesOpen(), 0u) << "opened for nobody";

    onServerDatabase("UPDATE users SET phone = ? WHERE bmr_user_id = ?",
                     {std::string(LocalAppServer::kDemoPhone), std::string(LocalAppServer::kDemoUserId)});
    ASSERT_NO_FATAL_FAILURE(signInToTheTabs());
    box().advance(1);
    ASSERT_TRUE(box().runUntilIdle());
    EXPECT_EQ(pagesOpen(), 0u) << "opened after the next sign-in";
    EXPECT_FALSE(delegate->hasHeldEntry());

    delegate->request_logoff();
    VTSessionManager::sharedInstance().logout();
    ASSERT_TRUE(settles());
  }
}

TEST_F(ShellForcedSteps, TheNewDeviceVerification) {
  walk({typeid(LoginVerifyCodeViewController), false, false,
        [](ShellForcedSteps& t) {
          onServerDatabase("UPDATE users SET protected = 1 WHERE bmr_user_id = ?",
                           {std::string(LocalAppServer::kDemoUserId)});
          onServerDatabase("INSERT OR IGNORE INTO devices (user, device_id, often) SELECT id, 'device-owner', 1"
                           " FROM users WHERE bmr_user_id = ?",
                           {std::string(LocalAppServer::kDemoUserId)});
          ASSERT_NO_FATAL_FAILURE(t.signInByAccount());
          ASSERT_TRUE(t.box().runUntil([&] { return t.driver.frontAlert() != nullptr; }));
          ASSERT_TRUE(t.driver.pressAlertButton("确定"));
          ASSERT_TRUE(t.reaches<LoginVerifyCodeViewController>());
        },
        [](ShellForcedSteps& t) { ASSERT_NO_FATAL_FAILURE(t.typeCode("1234")); }});
}

TEST_F(ShellForcedSteps, TheEnterpriseCode) {
  walk({typeid(EnterpriseCodeViewController), false, false,
        [](ShellForcedSteps& t) {
          ASSERT_NO_FATAL_FAILURE(t.signInByAccount("nosuchcode"));
          ASSERT_TRUE(t.reaches<EnterpriseCodeViewController>());
        },
        [](ShellForcedSteps& t) {
          auto entry = std::dynamic_pointer_cast<EnterpriseCodeViewController>(t.top());
          ASSERT_TRUE(t.driver.clear(entry->txtf_code()));
          ASSERT_TRUE(t.driver.type(entry->txtf_code(), LocalAppServer::kDemoEnterprise));
          ASSERT_TRUE(t.driver.tap(entry->btn_next()));
        }});
}

}  // namespace
