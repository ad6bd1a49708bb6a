/*
 * Tests a launch of the shell from stored state to screen: which root appears, how the tabs and
 * their red dot are built, what is stored and reported on the way, and how the launch picture
 * covers it all and fades. A test sets the session and the stored keys first, since launch()
 * starts the application, moves the sandbox's clock on and runs until idle before it returns. A
 * second launch in one test needs the application reset and a new delegate, while the stored
 * defaults carry over. The launch picture's tests step the clock themselves or drive SYAppStart
 * directly.
 */
#include <nlohmann/json.hpp>

#include "app/messages/RoundView.h"
#include "app/settings/SettingsKeys.h"
#include "app/shell/LaunchPicture.h"
#include "app/shell/SYAppStart.h"
#include "app/shell/SYAppStartViewController.h"
#include "platform/uikit/UIImageView.h"
#include "app/signin/WelcomeViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/CrashReporter.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "tests/app/shell/LaunchFixture.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {

// Titles in tab order, so one comparison covers the number, the order and the names of the tabs.
std::vector<std::string> tabTitles(const std::shared_ptr<UITabBarController>& tabs) {
  std::vector<std::string> titles;
  for (const auto& tab : tabs->viewControllers()) titles.push_back(tab->tabBarItem().title());
  return titles;
}

// An unseen guide comes first, as the root itself for a signed-in user and inside the sign-in
// stack for nobody. After that a session keeps its tabs for 14 days without use, but at 15 it is
// ended and the sign-in flow starts. There the login type picks the screen.
TEST_F(LaunchTest, TheRootFollowsTheSessionTheLastUseTheGuideAndTheLoginKind) {
  struct Case {
    const char* name;
    bool signedIn;
    // Empty means that no last use is stored, which keeps a session valid.
    std::optional<double> daysAway;
    bool guideSeen;
    // Empty leaves the key unset, which is not the same as 0: unset leads to the enterprise
    // screen, 0 to the phone screen.
    std::optional<long> loginType;
    std::string expected;  // "tabs", "guide", "guide-in-stack" or the sign-in storyboard
  };
  // The 14 and 15 day rows stand on either side of the limit. storeLastUse() turns 15 days into 15
  // * 86400 = 1296000 seconds before now.
  const Case cases[] = {
      {"signed in, no last use", true, std::nullopt, true, 0, "tabs"},
      {"signed in, 14 days", true, 14, true, 0, "tabs"},
      {"signed in, 15 days", true, 15, true, std::nullopt, "VTPlatformLoginVC"},
      {"nobody, phone login", false, 1, true, 0, "LoginByPhoneViewController"},
      {"nobody, enterprise login", false, 1, true, 2, "VTPlatformLoginVC"},
      {"nobody, guide not seen", false, std::nullopt, false, 0, "guide-in-stack"},
      {"signed in, guide not seen", true, 1, false, 0, "guide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts like a new process. Without a new delegate, the tab bar of an earlier row
    // would still be there when a later row expects none.
    UIApplication::sharedApplication().reset();
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    VTSessionManager::sharedInstance().setLogined(c.signedIn);
    // Removed first because the defaults outlive the reset; a row without a value would otherwise
    // inherit the one before it.
    defaults().removeObjectForKey("last_use_date");
    if (c.daysAway) storeLastUse(*c.daysAway);
    defaults().setBool(c.guideSeen, "V2");
    defaults().removeObjectForKey("LoginType");
    if (c.loginType) defaults().setInteger(*c.loginType, "LoginType");

    launch();
    if (c.expected == "tabs") {
      ASSERT_TRUE(delegate->tabbarController());
      EXPECT_EQ(root(), delegate->tabbarController());
      // Tells a launch with an existing session from an entry by signing in, which sets this flag.
      EXPECT_FALSE(delegate->showMainByLogin());
      EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
    } else if (c.expected == "guide") {
      EXPECT_TRUE(std::dynamic_pointer_cast<WelcomeViewController>(root()));
    } else if (c.expected == "guide-in-stack") {
      EXPECT_TRUE(std::dynamic_pointer_cast<WelcomeViewController>(signInScreen()));
    } else {
      ASSERT_TRUE(signInScreen());
      // The sign-in screens style their own stacks' bars; the shell leaves the bar as it comes.
      EXPECT_FALSE(signInScreen()->navigationController()->navigationBar().backgroundImageForBarMetrics(UIBarMetricsDefault));
      EXPECT_EQ(signInScreen()->title(), c.expected);
      EXPECT_FALSE(delegate->tabbarController());
      EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined()) << "the sign-in flow clears the flag";
    }
  }
}

// Launch options with four ways in at once: a push, a shortcut, a web link and a scheme address.
// The tests use them to see which are kept, which are used up and which are ignored.
Value everyEntry() {
  return {{UIApplicationLaunchOptionsRemoteNotificationKey, {{"sn", "SN-9"}, {"f", "im-7"}}},
          {UIApplicationLaunchOptionsShortcutItemKey, {{"type", "second"}}},
          {UIApplicationLaunchOptionsUserActivityDictionaryKey,
           {{UIApplicationLaunchOptionsUserActivityTypeKey, NSUserActivityTypeBrowsingWeb}}},
          {UIApplicationLaunchOptionsURLKey, "chengfan://cfn/h5/link?url=x"}};
}

TEST_F(LaunchTest, NobodySignedInIgnoresHowTheProcessWasStartedAndAsksOnlyForTheProductPicture) {
  signOut();
  // Marks the guide as seen, so that the guide plays no part in the result.
  defaults().setBool(true, "V2");
  launch(everyEntry());

  EXPECT_FALSE(delegate->invoke_by_push());
  EXPECT_FALSE(delegate->invoke_by_3dTouch());
  EXPECT_FALSE(delegate->invoke_by_scheme());
  EXPECT_TRUE(delegate->dic_im_push().is_null());
  EXPECT_TRUE(server.requestsFor("get-tenants-v2").empty());
  EXPECT_TRUE(server.requestsFor("get-launch-config").empty());
  // The product's picture does not depend on a tenant, so it is asked for, once, even with nobody
  // signed in.
  EXPECT_EQ(server.requestsFor("get-cfn-launch-config").size(), 1u);
}

// The main interface routes the first entry (the IM push: its payload is used up) and keeps the rest.
TEST_F(LaunchTest, ASignedInLaunchKeepsTheEntriesRoutesTheFirstAndBuildsTheFourTabs) {
  defaults().setBool(true, "V2");
  launch(everyEntry());

  // The push has been routed, so its flag and payload are cleared, but the number taken from it
  // stays in custom_sn. The three other entries are still set below.
  EXPECT_FALSE(delegate->invoke_by_push());
  EXPECT_TRUE(delegate->dic_im_push().is_null());
  EXPECT_EQ(delegate->custom_sn(), "SN-9");
  EXPECT_TRUE(delegate->appLaunchBy3dTouch());
  EXPECT_EQ(delegate->shortcutType(), "second");
  EXPECT_TRUE(delegate->invoke_by_universal_links());
  EXPECT_TRUE(delegate->invoke_by_scheme());
  EXPECT_EQ(delegate->scheme_link(), "chengfan://cfn/h5/link?url=x");
  EXPECT_EQ(server.requestsFor("get-tenants-v2").size(), 1u);
  EXPECT_EQ(server.requestsFor("get-launch-config").size(), 1u);
  EXPECT_EQ(server.requestsFor("get-cfn-launch-config").size(), 1u);
  EXPECT_EQ(delegate->appStatus(), AppDelegate::kAppStatusActive);
  EXPECT_EQ(defaults().stringForKey("ud-deviceId-app"), "dev-1");

  auto tabs = delegate->tabbarController();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabTitles(tabs), (std::vector<std::string>{"消息", "工作台", "通讯录", "我的"}));
  for (const auto& tab : tabs->viewControllers()) {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tab);
    ASSERT_TRUE(stack);
    EXPECT_FALSE(stack->navigationBar().isTranslucent());
    EXPECT_TRUE(tab->tabBarItem().image());
    EXPECT_EQ(tab->tabBarItem().titlePositionAdjustment().horizontal, 0);
    // A negative vertical offset moves the title up, here by 3 points.
    EXPECT_EQ(tab->tabBarItem().titlePositionAdjustment().vertical, -3);
  }
  // The red dot sits over the mine tab; protection is off and no phone is bound, so it shows.
  auto dot = std::dynamic_pointer_cast<RoundView>(delegate->rd_setting());
  ASSERT_TRUE(dot);
  const double item = UIScreen::mainScreen().bounds().size.width / 4;
  // The dot starts 10 points right of the middle of the fourth tab. On a 375-point screen a tab is
  // 93.75 wide, so x = 281.25 + 46.875 + 10 = 338.125.
  EXPECT_EQ(dot->frame(), CGRectMake(item * 3 + item / 2 + 10, 8, 8, 8));
  EXPECT_EQ(dot->superview().get(), &tabs->tabBar());
  EXPECT_FALSE(dot->isHidden());
  EXPECT_TRUE(driver.saveScreenPNG("shell_main_interface.png"));

  // A tab's stack is opaque and otherwise left as the launch's global style made it: white bars come
  // from there (the screens on top style their own further).
  std::vector<std::shared_ptr<UIViewController>> wrapped;
  // The new stack is added to the list passed in, so the first element is the one just made; at(0)
  // throws if nothing was added.
  delegate->createNavigationController(wrapped, UIViewController::create());
  auto plain = std::dynamic_pointer_cast<UINavigationController>(wrapped.at(0));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->navigationBar().isTranslucent());
  EXPECT_FALSE(plain->navigationBar().backgroundImageForBarMetrics(UIBarMetricsDefault));
}

TEST_F(LaunchTest, WithoutContactsThereAreThreeTabsAndTheDotSitsOverTheThird) {
  defaults().setBool(true, "V2");
  defaults().setBool(false, "ud_address_enable");
  // Takes away the protection reason for the dot, so that only the new version can make it show.
  defaults().setBool(true, "UserDefaultsIsCheckProrect");
  // Set before the launch, because the dot's state is worked out while the tab bar is being built.
  delegate->setIsNewVersion(true);
  launch();

  auto tabs = delegate->tabbarController();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabTitles(tabs), (std::vector<std::string>{"消息", "工作台", "我的"}));
  const double item = UIScreen::mainScreen().bounds().size.width / 3;
  ASSERT_TRUE(delegate->rd_setting());
  // With three tabs each is 125 points wide on a 375-point screen, so the dot starts at 250 + 62.5
  // + 10 = 322.5.
  EXPECT_EQ(delegate->rd_setting()->frame().origin.x, item * 2 + item / 2 + 10);
  EXPECT_FALSE(delegate->rd_setting()->isHidden()) << "an unseen new version shows the dot";
}

TEST_F(LaunchTest, ShowingTheReusedTabBarAgainKeepsOneRedDotThatFollowsTheRule) {
  defaults().setBool(true, "V2");
  launch();
  auto tabs = delegate->tabbarController();
  ASSERT_TRUE(tabs);
  delegate->setIsNewVersion(true);
  delegate->setRedDotOnMineModule();
  // A second pass over an interface that already exists: it has to keep the tab bar and must not
  // add another dot to it.
  delegate->showMainViewInterface();
  EXPECT_EQ(delegate->tabbarController(), tabs) << "the tab bar is reused";
  std::size_t dots = 0;
  // Counted among the bar's subviews, because rd_setting() gives a single view and would not
  // reveal a second one.
  for (const auto& view : tabs->tabBar().subviews()) dots += std::dynamic_pointer_cast<RoundView>(view) ? 1 : 0;
  EXPECT_EQ(dots, 1u);

  // Both reasons for the dot go away here. The new version still exists, but it now counts as
  // looked at, so the dot hides.
  defaults().setBool(true, "UserDefaultsIsCheckProrect");
  delegate->setIsCheckNewV(true);
  delegate->setRedDotOnMineModule();
  EXPECT_TRUE(delegate->rd_setting()->isHidden());
}

TEST_F(LaunchTest, TheFirstLaunchOfAVersionIsMarkedOnceAndTheNotificationAnswerAllowsAlerts) {
  defaults().setBool(true, "V2");
  launch();
  EXPECT_TRUE(delegate->isFirstLaunch());
  EXPECT_EQ(defaults().stringForKey("RecentVersion"),
            NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").get<std::string>());
  EXPECT_TRUE(defaults().objectForKey("first_run").is_number());
  EXPECT_TRUE(defaults().boolForKey("alerts_allowed"));

  // The next launch of the same version leaves the first run alone.
  defaults().setDouble(5, "first_run");
  // Removed so that the value checked at the end can only have been written by the second launch.
  defaults().removeObjectForKey("alerts_allowed");
  UIApplication::sharedApplication().reset();
  delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  launch();
  EXPECT_FALSE(delegate->isFirstLaunch());
  // A time of 5 is no real launch time, so finding it again shows that the second launch did not
  // write the key.
  EXPECT_EQ(defaults().doubleForKey("first_run"), 5);
  EXPECT_TRUE(defaults().boolForKey("alerts_allowed")) << "the settings answer of this launch";
}

TEST_F(LaunchTest, AStoredDeviceIdGoesToTheKeychainOnceAndAMissingOneComesFromIt) {
  defaults().setBool(true, "V2");
  launch();
  EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "UDID"), "dev-1");
  EXPECT_TRUE(defaults().boolForKey(kUDIDKeyChainSaved));

  // Copied once: a later launch does not write it again.
  KeychainStore::setPassword("changed-elsewhere", KeychainStore::defaultService(), "UDID");
  UIApplication::sharedApplication().reset();
  delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  launch();
  EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "UDID"), "changed-elsewhere");

  // With the stored id gone the direction turns round: the next launch reads the keychain and
  // fills both device id keys from it.
  defaults().removeObjectForKey(kCacheDeviceId);
  UIApplication::sharedApplication().reset();
  delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  launch();
  EXPECT_EQ(defaults().stringForKey(kCacheDeviceId), "changed-elsewhere");
  EXPECT_EQ(defaults().stringForKey("ud-deviceId-app"), "changed-elsewhere");
}

TEST_F(LaunchTest, TheCrashReporterGetsAnOpaqueUserIdUnlessTheDeploymentLetsTheReadableOneGo) {
  defaults().setBool(true, "V2");
  defaults().setString("E1", "EnterpriseCode");
  defaults().setString("13800000000", kBindPhone);
  launch();
  const std::string opaque = CrashReporter::sharedInstance().installation()["user_id"].get<std::string>();
  // Only the length and the absence of the phone number are checked, so the test does not depend
  // on the exact value.
  EXPECT_EQ(opaque.size(), 64u);
  EXPECT_EQ(opaque.find("13800000000"), std::string::npos);
  EXPECT_EQ(CrashReporter::sharedInstance().installation()["scene_tag"], 7808);

  NSBundle::mainBundle().overrideDeployment({{"crash_report", {{"send_user_id", true}}}});
  // The new deployment setting has no effect on the id already handed over, so the shell has to
  // set it again.
  delegate->setBuglyUserId();
  // A missing part is written as (null) and not skipped, so the four parts keep their places.
  EXPECT_EQ(CrashReporter::sharedInstance().installation()["user_id"], "【E1,(null),13800000000,王芳】");

  // Analytics: the user's dimensions, the empty ones too.
  Value dimensions = Value::array();
  for (const Value& event : AnalyticsClient::recordedEvents()) {
    if (event["kind"] == "dimension") dimensions.push_back({event["name"], event["value"]});
  }
  // Order matters in this comparison, and the empty tenant name has to be there as a dimension of
  // its own.
  EXPECT_EQ(dimensions, Value::parse(R"([["user_id","42"],["company_id","t1"],["user_name","王芳"],["tenant_name",""]])"));
  // Both clients are shared by the process; reset, so that the id and the events do not reach
  // later tests.
  CrashReporter::sharedInstance().reset();
  AnalyticsClient::sharedInstance().reset();
}

TEST_F(LaunchTest, ALoginBuildsTheMainInterfaceAndASignOutShowsTheSignInScreenPastTheGuide) {
  signOut();
  launch();
  ASSERT_TRUE(std::dynamic_pointer_cast<WelcomeViewController>(signInScreen()));

  // The guide has to count as seen before the login is announced, as an unseen guide would come
  // before the tabs.
  defaults().setBool(true, "V2");
  defaults().setString("42", kUserDefaultsBmrUserId);
  // Set so that the login has something to clear.
  delegate->setInvoke_no_often_device(true);
  NSNotificationCenter::defaultCenter().postNotificationName(AppDelegate::kLoginSuccessNotification);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_TRUE(delegate->showMainByLogin());
  EXPECT_FALSE(delegate->invoke_no_often_device());
  ASSERT_TRUE(delegate->tabbarController());
  EXPECT_EQ(root(), delegate->tabbarController());
  // The fake server stands behind every host; the first compared, pre-release, wins.
  EXPECT_EQ(defaults().integerForKey(kRuntimeEnv), 2);
  // The launch happened with nobody signed in and asked for no tenant picture, so this single
  // request comes from the login.
  EXPECT_EQ(server.requestsFor("get-launch-config").size(), 1u);

  // Made unseen again on purpose: after a sign-out the sign-in screen has to appear without the
  // guide in front of it.
  defaults().setBool(false, "V2");
  VTSessionManager::sharedInstance().logout();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(delegate->tabbarController());
  ASSERT_TRUE(signInScreen());
  EXPECT_EQ(signInScreen()->title(), "VTPlatformLoginVC");
}

// The launch's pause turns the main loop, where the desktop may report focus; becoming active then
// would stamp the last use before the root is chosen and hide a long absence.
TEST_F(LaunchTest, AFocusChangeDuringTheLaunchsPauseWaitsForTheLaunchToEnd) {
  defaults().setBool(true, "V2");
  storeLastUse(20);
  UIApplication& application = UIApplication::sharedApplication();
  // Queued before the launch starts, so the block runs at the first turn of the main loop, which
  // falls within the launch's pause.
  DispatchQueue::main().async([&application] {
    application.resignActive();
    application.becomeActive();
  });
  launch();
  EXPECT_FALSE(delegate->tabbarController()) << "20 days away: the sign-in flow";
  ASSERT_TRUE(signInScreen());
  // The focus change was put off, not dropped: the application still ends up active.
  EXPECT_EQ(application.applicationState(), UIApplicationStateActive);
}

// The window drawn alone, at one pixel a point, and the colour at a point of it.
UIColor drawnAt(UIWindow& window, const CGPoint& point) {
  // The context is not opaque, so places the window leaves undrawn stay transparent and the alpha
  // can be read. At scale 1 a point's coordinates are also its pixel's.
  UIGraphicsBeginImageContextWithOptions(window.bounds().size, false, 1);
  window.renderInContext(UIGraphicsGetCurrentContext());
  // The picture has to be taken while the context is still open; the next call closes it.
  auto drawn = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return drawn->colorAtPixel(static_cast<int>(point.x), static_cast<int>(point.y));
}

// How opaque the window is drawn at a point (0: what lies below shows, 1: covered).
double coverAt(UIWindow& window, const CGPoint& point) { return drawnAt(window, point).alpha(); }

TEST_F(LaunchTest, TheLaunchPictureIsUpThroughTheLaunchAndGoesByItself) {
  defaults().setBool(true, "V2");
  testing::internal::CaptureStderr();
  // Launched directly, because launch() would also move the clock 3.5 seconds and the picture has
  // to be seen before it fades.
  ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
  const std::string console = testing::internal::GetCapturedStderr();
  // Each of the system's launch pictures is logged by name and as its whole entry.
  EXPECT_NE(console.find("launchImage "), std::string::npos);
  EXPECT_NE(console.find("dict {\"UILaunchImage"), std::string::npos) << console;
  auto window = SYAppStart::startImageWindow();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->isHidden());
  // The picture has a window of its own, above the shell's, so the root can be built beneath it
  // unseen.
  EXPECT_GT(window->windowLevel(), delegate->window()->windowLevel());
  auto screen = std::dynamic_pointer_cast<SYAppStartViewController>(
      std::dynamic_pointer_cast<UINavigationController>(window->rootViewController())->viewControllers().front());
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->pictureView());
  // The picture stops where the band begins: 667 - 90 = 577 points high.
  EXPECT_EQ(screen->pictureView()->frame(), CGRectMake(0, 0, 375, 667 - 90));
  EXPECT_FALSE(screen->detailButton()) << "the default picture has no link";
  EXPECT_TRUE(driver.saveWindowPNG(window, "shell_launch_picture.png"));
  EXPECT_EQ(coverAt(*window, {187, 667 - 10}), 1.0) << "the band shows the system's launch picture";

  // It fades: from its first step, half the fade later the screen below shows through it.
  for (int step = 0; step < 200 && screen->view()->alpha() == 1.0; ++step) {
    // One fade step at a time, to catch the fade just as it begins. The limit of 200 steps lets a
    // fade that never starts fail the next check instead of hanging the test.
    sandbox.advance(SYAppStartViewController::kFadeStepSeconds);
  }
  ASSERT_LT(screen->view()->alpha(), 1.0);
  EXPECT_GT(screen->view()->alpha(), 0.9) << "it has only begun";
  ASSERT_TRUE(SYAppStart::startImageWindow());
  sandbox.advance(SYAppStartViewController::kFadeSeconds / 2);
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(SYAppStart::startImageWindow());
  // Half the fade later the alpha should be near 0.5. The bounds are wide because it changes in
  // steps and had already begun when the clock was moved.
  EXPECT_GT(screen->view()->alpha(), 0.3);
  EXPECT_LT(screen->view()->alpha(), 0.7);
  // One step more than the remaining half, so that the last step of the fade is sure to run and
  // take the window away.
  sandbox.advance(SYAppStartViewController::kFadeSeconds / 2 + SYAppStartViewController::kFadeStepSeconds);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(SYAppStart::startImageWindow());
}

// On every phone the launch window covers the whole screen: the picture, and the system's launch
// picture in the band below it (nothing of the screens beneath shows through). Where the picture is
// cut for the band its colour runs on into the band's, with no hard edge (the default picture's sky
// was cut while still darker than the band on the shorter phones).
TEST_F(LaunchTest, TheLaunchPictureCoversTheWholeScreenOnEveryPhoneAndMeetsTheBandWithoutAnEdge) {
  for (const UIScreenModel model : {UIScreenModel::Phone320x568, UIScreenModel::Phone375x667, UIScreenModel::Phone414x736,
                                    UIScreenModel::Phone375x812, UIScreenModel::Phone414x896}) {
    UIScreen::mainScreen().setModel(model);
    const CGSize size = UIScreen::mainScreen().bounds().size;
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    // No launch is needed here: SYAppStart puts up its window for the current screen by itself, so
    // the model has to be set first.
    SYAppStart::show();
    auto window = SYAppStart::startImageWindow();
    ASSERT_TRUE(window);
    window->layoutIfNeeded();
    // The first two points lie on the picture. The last two, 5 and 40 points from the bottom, lie
    // in the band, which is at least 90 high.
    for (const CGPoint point : {CGPointMake(5, 5), CGPointMake(size.width / 2, size.height / 2),
                                CGPointMake(size.width - 5, size.height - 5), CGPointMake(5, size.height - 40)}) {
      EXPECT_EQ(coverAt(*window, point), 1.0) << point.x << ", " << point.y;
    }
    // The samples lie 2 points on either side of the cut. On the 812-point phone the cut is at 812
    // - 115 = 697, so rows 695 and 699 are compared.
    const CGFloat bandTop = size.height - LaunchPicture::bandHeight(size.height, false);
    const UIColor above = drawnAt(*window, {size.width / 2, bandTop - 2});
    const UIColor below = drawnAt(*window, {size.width / 2, bandTop + 2});
    // Up to three steps of an 8-bit channel may differ, so a smooth gradient passes and a visible
    // edge does not.
    EXPECT_NEAR(above.red(), below.red(), 3 / 255.0);
    EXPECT_NEAR(above.green(), below.green(), 3 / 255.0);
    EXPECT_NEAR(above.blue(), below.blue(), 3 / 255.0);
    EXPECT_TRUE(driver.saveWindowPNG(window, "shell/launch-" + std::to_string(static_cast<int>(size.width)) + "x" +
                                                 std::to_string(static_cast<int>(size.height)) + ".png"));
    // Cleared before the next model is set, so that each phone gets a window built for its own
    // size.
    SYAppStart::clear();
  }
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

// The process decodes the launch pictures and fits the default one off the main thread while it starts;
// the screen then shows exactly what it would have drawn itself.
TEST_F(LaunchTest, LaunchPicturesPreparedAheadAreTheOnesTheScreenWouldDraw) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  // Shows the launch window, takes its picture and clears the window again. The returned pointer
  // keeps the image alive, and it is null when the screen has no picture.
  auto drawnPicture = [] {
    SYAppStart::show();
    auto window = SYAppStart::startImageWindow();
    auto screen = std::dynamic_pointer_cast<SYAppStartViewController>(
        std::dynamic_pointer_cast<UINavigationController>(window->rootViewController())
            ->viewControllers()
            .front());
    auto picture = screen && screen->pictureView() ? screen->pictureView()->image() : nullptr;
    SYAppStart::clear();
    return picture;
  };
  const auto drawnHere = drawnPicture();
  ASSERT_TRUE(drawnHere);
  // Empties the cache of named pictures, so that the preparation does not start from what the
  // first drawing loaded.
  UIImage::clearNamedCache();
  SYAppStartViewController::preparePictures();
  const auto prepared = drawnPicture();
  ASSERT_TRUE(prepared);
  // This compares pointers, not pixels: the two pictures must be separate objects, and the loop
  // below then shows that they look the same.
  EXPECT_NE(prepared, drawnHere) << "the prepared picture, not one drawn again";
  // The default picture has 2 pixels per point across the screen: fitted at that, not resampled to 3.
  EXPECT_EQ(prepared->scale(), 2);
  // The sizes must agree before the loop, which reads both pictures at the same coordinates.
  ASSERT_EQ(prepared->pixelWidth(), drawnHere->pixelWidth());
  ASSERT_EQ(prepared->pixelHeight(), drawnHere->pixelHeight());
  // The picture fills the screen above the band at 2 pixels a point: (812 - 115) * 2 = 1394.
  EXPECT_EQ(prepared->pixelHeight(), (812 - 115) * 2);
  for (int y = 0; y < prepared->pixelHeight(); y += 41) {
    // Compares a grid of samples instead of every pixel: rows 41 apart make 34 rows out of 1394,
    // with columns 37 apart.
    for (int x = 0; x < prepared->pixelWidth(); x += 37) {
      ASSERT_EQ(prepared->colorAtPixel(x, y), drawnHere->colorAtPixel(x, y)) << x << ", " << y;
    }
  }
  // The screen model outlives the test, so the usual phone is put back for the ones that follow.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

}  // namespace
