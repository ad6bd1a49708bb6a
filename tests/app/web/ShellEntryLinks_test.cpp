// The shell's entries that open a light app on the top-most screen: links of the scheme, universal
// links, the launch picture's detail and the activity poster's tap.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/core/AppDeployment.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SYAppStart.h"
#include "platform/foundation/DispatchQueue.h"
#include "app/scan/ActivityController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "tests/app/shell/LaunchFixture.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// Fires the application delegate's entries against a small main interface and judges them by the
// page that lands on the navigation stack. SetUp signs a user in, serves a page locally and puts
// one stack behind a single tab. A test then triggers an entry and calls opened(), which moves the
// sandbox clock past the delayed push and hands back the top page, or null. Defaults, session,
// image cache and analytics client are shared singletons, so state is put in place before the
// entry fires. The launch pause case runs on LaunchTest instead, because it needs the whole
// launch.
class ShellEntryLinksTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    // The poster test relies on this id: it comes back as the first half of the "42+act-2" record.
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"name", "王芳"}});
    // Links depend on this flag. The scheme link test clears it and expects the link it has just
    // opened to do nothing.
    VTSessionManager::sharedInstance().setLogined(true);
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    server.setPage("/app", "<!DOCTYPE html><html><body>app</body></html>");
    stack = UINavigationController::create(UIViewController::create());
    stack->navigationBar().setTranslucent(false);
    // The main interface: signed in without it, a sign-in is still under way and links wait for it.
    auto tabs = UITabBarController::create();
    // The stack starts with a plain root controller, so opened() gives null until an entry pushes
    // a page.
    tabs->setViewControllers({stack});
    delegate->setTabbarController(tabs);
    driver.showInWindow(tabs);
  }
  void TearDown() override {
    // Pending pushes and animations finish first, while the reachability override and the delegate
    // are still in place.
    driver.settle();
    // The override is static and would otherwise carry over into the tests that follow.
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  // The page pushed by the last entry, after its 0.1 s.
  std::shared_ptr<MainViewController> opened() {
    // Twice the push delay, so a null result means that nothing was opened, not that the check
    // came too early.
    sandbox.advance(0.2);
    driver.settle();
    // The cast gives null for the plain root. It also returns a page left by an earlier entry, so
    // a check that nothing opened needs a stack without one.
    return std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  }
  // Escaped so that the whole address, with its colon and slashes, travels as the value of the one
  // url parameter.
  std::string encodedApp() const { return NSString_URLEncoding::URLEncodedString(server.url("/app")); }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UINavigationController> stack;
};

// Each refused case departs from the accepted link in one part, so a failure names the check that
// broke. "/h5/linked" begins with the accepted path and catches a mere prefix match; the
// javascript and file addresses are well formed but are not web addresses.
TEST_F(ShellEntryLinksTest, ASchemeLinkOpensItsWebAddressOnlyWithTheRightHostPathAndUser) {
  auto& application = UIApplication::sharedApplication();
  struct Case {
    const char* name;
    std::string url;
    bool opens;
  };
  // The opening case has to stay last: the stack is not popped between cases, so a refused case
  // after it would find the earlier page still on top.
  const Case cases[] = {
      {"another host", "chengfan://other/h5/link?url=" + encodedApp(), false},
      {"another path", "chengfan://cfn/h5/linked?url=" + encodedApp(), false},
      {"no address", "chengfan://cfn/h5/link", false},
      {"empty address", "chengfan://cfn/h5/link?url=", false},
      {"script address", "chengfan://cfn/h5/link?url=" + NSString_URLEncoding::URLEncodedString("javascript:alert(1)"), false},
      {"file address", "chengfan://cfn/h5/link?url=" + NSString_URLEncoding::URLEncodedString("file:///etc/passwd"), false},
      {"the link", "chengfan://cfn/h5/link?url=" + encodedApp(), true},
  };
  for (const Case& c : cases) {
    // The return value is left alone here; the page on the stack decides each case.
    delegate->applicationOpenURL(application, c.url, "", Value());
    auto page = opened();
    EXPECT_EQ(static_cast<bool>(page), c.opens) << c.name;
    if (page) {
      // A scheme link's address goes through Utility::makeUrl, unlike the launch detail's, which
      // is compared with the bare address further down.
      EXPECT_EQ(page->startPage(), Utility::makeUrl(Value(server.url("/app"))));
      EXPECT_TRUE(page->hidesBottomBarWhenPushed());
    }
  }
  EXPECT_FALSE(delegate->applicationOpenURL(application, "", "", Value()));

  // Nobody signed in: nothing.
  stack->popToRootViewControllerAnimated(false);
  // The page of the last case must be gone before the signed-out check, or opened() would return
  // it again.
  driver.settle();
  VTSessionManager::sharedInstance().setLogined(false);
  delegate->applicationOpenURL(application, "chengfan://cfn/h5/link?url=" + encodedApp(), "", Value());
  EXPECT_FALSE(opened());
}

TEST_F(ShellEntryLinksTest, TheAnalyticsKitsOwnAddressIsOfferedToItAndAccepted) {
  AnalyticsClient& analytics = AnalyticsClient::sharedInstance();
  // The accepted scheme is "ta" followed by this account id, so A-77 gives "taA-77", and "taB-1"
  // belongs to another account. The client has to be started before the addresses are offered.
  ASSERT_TRUE(analytics.startWithAccountId("A-77"));
  auto& application = UIApplication::sharedApplication();
  EXPECT_TRUE(delegate->applicationOpenURL(application, "taA-77://open?from=mail", "", Value()));
  EXPECT_FALSE(delegate->applicationOpenURL(application, "taB-1://open", "", Value()));
  // Copied before the reset, and the reset comes before the assertions, so a failed one cannot
  // leave the shared client started for later tests.
  const Value events = AnalyticsClient::recordedEvents();
  analytics.reset();
  ASSERT_FALSE(events.empty());
  // The "taB-1" address was offered after the accepted one, so finding "taA-77" last also shows
  // that the refused address recorded nothing.
  EXPECT_EQ(events.back()["kind"], "open_url");
  EXPECT_EQ(events.back()["url"], "taA-77://open?from=mail");
  EXPECT_FALSE(opened());
}

// Each refused case changes one condition: host, scheme, path or activity type. The wrong path is
// the one that scheme links use, so the two kinds of link do not share a path.
TEST_F(ShellEntryLinksTest, AUniversalLinkOpensOnlyFromTheProductsHostsAndPath) {
  const std::string host = AppDeployment::publicHost(AppDeployment::Environment::Production);
  struct Case {
    const char* name;
    std::string activity;
    std::string url;
    bool opens;
  };
  // As with the scheme links, the opening case comes last because its page stays on the stack.
  const Case cases[] = {
      {"another host", AppDelegate::kActivityTypeBrowsingWeb, "https://evil.example/cfnulink/h5-link?url=" + encodedApp(), false},
      {"plain http", AppDelegate::kActivityTypeBrowsingWeb, "http://" + host + "/cfnulink/h5-link?url=" + encodedApp(), false},
      {"another path", AppDelegate::kActivityTypeBrowsingWeb, "https://" + host + "/h5/link?url=" + encodedApp(), false},
      {"another activity", "com.example.handoff", "https://" + host + "/cfnulink/h5-link?url=" + encodedApp(), false},
      {"the link", AppDelegate::kActivityTypeBrowsingWeb, "https://" + host + "/cfnulink/h5-link?url=" + encodedApp(), true},
  };
  for (const Case& c : cases) {
    // The answer is true for refused links as well, so only the page tells the cases apart.
    EXPECT_TRUE(delegate->continueUserActivity(c.activity, c.url)) << c.name;
    EXPECT_EQ(static_cast<bool>(opened()), c.opens) << c.name;
  }
}

TEST_F(ShellEntryLinksTest, TheLaunchDetailOpensItsLinkUndecoratedWithTheProductsShareSettings) {
  // Share type and title are expected from this record, while the link and the share image come
  // from the delegate's own properties set below.
  NSUserDefaults::standardUserDefaults().setObject(
      Value{{"share_type", 0}, {"title", "新品发布"}, {"description", "春季"}}, "cfn_launch_config");
  delegate->setShowType(1);
  delegate->setOpen_url(server.url("/app"));
  delegate->setPic_url("https://cdn.example.test/launch.png");
  delegate->openLaunchDetail();
  // Raised before the delayed push has happened. It stays up until the next setCustomMainPage,
  // which clears it and routes nothing else that time.
  EXPECT_TRUE(delegate->isOpenLaunchDetail());
  auto page = opened();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), server.url("/app"));
  EXPECT_EQ(page->shareType(), 0);
  EXPECT_EQ(page->shareTitle(), "新品发布");
  EXPECT_EQ(page->shareImageUrl(), "https://cdn.example.test/launch.png");
  EXPECT_FALSE(stack->isNavigationBarHidden());
}

// The seam itself: the launch picture's own button, its notification and the shell's observer.
TEST_F(ShellEntryLinksTest, TheLaunchPicturesDetailButtonOpensItsLinkThroughTheShell) {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  const std::string picture = "https://cdn.example.test/tenant-launch.png";
  // Kept in the defaults and not set on the delegate, so the link has to travel from the launch
  // picture to the shell by itself.
  defaults.setString(picture, "lanuch_pic_url");
  defaults.setString(server.url("/app"), "lanuch_url");
  // Cached under its own address, so the launch picture can be shown without a download; a .test
  // host never resolves.
  ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(UIColor(0.1, 0.5, 0.2, 1), {4, 4}, 1), picture);
  ImageCache::sharedImageCache().flush();
  // Has to come before the press, since a notification posted with no observer is lost.
  delegate->enterApplication();  // the guide is not seen yet: only the observer, no root of its own
  SYAppStart::show();
  driver.settle();
  auto launch = SYAppStart::startImageWindow();
  ASSERT_TRUE(launch);
  // The picture has a window of its own, so the tap is aimed there and not at the window with the
  // tabs.
  ASSERT_TRUE(driver.tapText("查看详情", {launch.get()}));
  // Checked before opened() moves the clock, so the picture cannot merely have gone during the
  // push delay.
  EXPECT_FALSE(SYAppStart::startImageWindow()) << "the picture goes at once";
  auto page = opened();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), server.url("/app"));
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  EXPECT_FALSE(stack->isNavigationBarHidden());
  // Back leaves the page for the screen it was opened over.
  ASSERT_TRUE(driver.tapText("返回"));
  sandbox.advance(0.5);
  driver.settle();
  // Top and first controller being the same means that only the root is left.
  EXPECT_EQ(stack->topViewController(), stack->viewControllers().front());
  ImageCache::sharedImageCache().clearMemory();
}

// The launch's pause turns the main loop, so the launch picture's "查看详情" can be pressed before
// the application has a screen to open the link on: it opens once there is one, over the start page.
// The whole launch, here for the engine the page needs.
using LaunchDetailTest = LaunchTest;

TEST_F(LaunchDetailTest, TheDetailPressedDuringTheLaunchsPauseOpensOnceTheMainInterfaceIsUp) {
  defaults().setBool(true, "V2");
  const std::string picture = "https://cdn.example.test/tenant-launch.png";
  const std::string link = server.baseURL() + "/spring-sale";
  defaults().setString(picture, "lanuch_pic_url");
  defaults().setString(link, "lanuch_url");
  ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(UIColor(0.1, 0.5, 0.2, 1), {4, 4}, 1), picture);
  ImageCache::sharedImageCache().flush();
  bool pressed = false;
  // Queued before launch(), which runs the pause and so this block. The factor keeps the press
  // inside the pause whatever its length: a pause of 1 s would be pressed at 0.6 s.
  DispatchQueue::main().after(0.6 * AppDelegate::kLaunchPauseSeconds, [&] {
    EXPECT_FALSE(delegate->window()) << "not in the pause";
    auto launchWindow = SYAppStart::startImageWindow();
    // The result is carried out in a flag because an ASSERT inside the lambda would leave only the
    // lambda, not the test. The flag also stays false if the block never runs.
    pressed = launchWindow && driver.tapText("查看详情", {launchWindow.get()});
  });
  launch();
  ASSERT_TRUE(pressed);
  EXPECT_FALSE(SYAppStart::startImageWindow());
  auto tabs = delegate->tabbarController();
  ASSERT_TRUE(tabs);
  auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(stack);
  // The start page plus one: the held press opened its page, and opened it once.
  ASSERT_EQ(stack->viewControllers().size(), 2u);
  auto page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), link);
  EXPECT_TRUE(delegate->isOpenLaunchDetail()) << "for the next routing, as a press after the pause";
  ImageCache::sharedImageCache().clearMemory();
}

TEST_F(ShellEntryLinksTest, APosterTapOpensTheActivityPageAndRecordsIt) {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setString(server.url("/app"), "activity_open_url");
  defaults.setObject(Value{{"activity_id", "act-1"}, {"title", "春季活动"}, {"share_type", 2},
                           {"description", "领券"}, {"pic_url", "https://cdn.example.test/p.png"}},
                     "activity_config");
  // Calls the handler directly with no poster on screen; the next test goes through the real tap.
  delegate->poster_click();
  auto page = opened();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), server.url("/app"));
  EXPECT_EQ(page->shareType(), 2);
  EXPECT_EQ(page->shareTitle(), "春季活动");
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  // Asks for up to ten events, so a second record of the same tap would show in the size check.
  const Value events = Utility::oldestEvents(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_id"], AppDelegate::kActivityPosterEvent);
  // Of the five stored fields only two reach the event, with activity_id sent as id.
  EXPECT_EQ(events[0]["event_value"], (Value{{"id", "act-1"}, {"title", "春季活动"}}));
}

// The seam itself: the shell shows the poster, the poster's own tap reaches the shell, which opens
// the page over the screen on top; the poster is gone and remembered for this user.
TEST_F(ShellEntryLinksTest, TappingTheShownPosterOpensItsPageOverTheTopScreen) {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  const std::string picture = "https://cdn.example.test/poster.png";
  defaults.setString(picture, ActivityController::kPictureKey);
  defaults.setString("act-2", ActivityController::kActivityIdKey);
  defaults.setString(server.url("/app"), "activity_open_url");
  defaults.setObject(Value{{"activity_id", "act-2"}, {"title", "秋季活动"}, {"share_type", 1}}, "activity_config");
  ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(UIColor(0.9, 0.3, 0.2, 1), {8, 8}, 1), picture);
  ImageCache::sharedImageCache().flush();
  delegate->openActivity();
  driver.settle();
  ASSERT_TRUE(delegate->isShowActivity());
  // This reference keeps the controller alive after the shell has closed the poster, so its view
  // can still be asked for its window.
  auto shown = std::dynamic_pointer_cast<ActivityController>(delegate->activityVC());
  ASSERT_TRUE(shown && shown->imageView());
  ASSERT_TRUE(driver.tap(shown->imageView()));
  auto page = opened();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), server.url("/app"));
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  EXPECT_FALSE(delegate->isShowActivity());
  EXPECT_FALSE(shown->view()->window()) << "the poster is off the screen";
  // User id 42 from SetUp, a plus sign and the activity id act-2: the poster is remembered per
  // user and activity.
  EXPECT_EQ(defaults.objectForKey(ActivityController::kUsersKey), (Value{"42+act-2"}));
  ImageCache::sharedImageCache().clearMemory();
}

}  // namespace
