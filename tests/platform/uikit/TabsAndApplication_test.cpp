/*
 * Runs tab bars, navigation bars and the shared application object through whole interactions and
 * compares what they did with exact expectations. Recording controllers and delegates append lines
 * to one shared log, so comparing the whole list checks order across objects as well as content,
 * and clearing it first drops what the setup added. Screen tests install a controller with the
 * driver, act by visible text or in code, and settle before reading the outcome of a transition.
 * Notification tests move the sandbox's clock by hand, so what has fired depends on the order of
 * schedule, state change and advance calls.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarButton.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/LifecycleRecorder.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

using Strings = std::vector<std::string>;

namespace {
// GoogleTest builds a new fixture for each test, so each one gets its own log from makeLog.
// Controllers and delegates receive copies of the handle and write to the same list that the test
// reads.
class TabsAndApplicationTest : public AppSandboxTest {
 protected:
  UIDriver driver;
  CallbackLog log = makeLog();
};

// Refuses by title: a tap is turned down when the tapped controller's title equals refuse, which a
// test may change between taps. Accepted selections are logged under the same title, so the title
// must sit on the controller that fills the tab.
class GatekeeperDelegate final : public UITabBarControllerDelegate {
 public:
  explicit GatekeeperDelegate(CallbackLog log) : log_(std::move(log)) {}
  std::string refuse;
  bool tabBarControllerShouldSelectViewController(UITabBarController&, UIViewController& c) override {
    return c.title() != refuse;
  }
  void tabBarControllerDidSelectViewController(UITabBarController&, UIViewController& c) override {
    log_->push_back("didSelect " + c.title());
  }

 private:
  CallbackLog log_;
};

// Logs most callbacks with the application state read inside the callback. That makes the log show
// whether the state had already changed when the delegate was told, besides the order of the
// calls.
class RecordingAppDelegate final : public UIApplicationDelegate {
 public:
  explicit RecordingAppDelegate(CallbackLog log) : log_(std::move(log)) {}
  bool applicationDidFinishLaunchingWithOptions(UIApplication&, const Value&) override {
    log_->push_back("didFinishLaunching");
    return true;
  }
  void applicationWillResignActive(UIApplication& app) override { add("willResignActive", app); }
  void applicationDidEnterBackground(UIApplication& app) override { add("didEnterBackground", app); }
  void applicationWillEnterForeground(UIApplication& app) override { add("willEnterForeground", app); }
  void applicationDidBecomeActive(UIApplication& app) override { add("didBecomeActive", app); }
  void applicationDidReceiveLocalNotification(UIApplication& app, const UILocalNotification& note) override {
    add("didReceiveLocalNotification " + note.alertBody, app);
  }

 private:
  void add(const std::string& what, UIApplication& app) {
    // Indexed directly by the state's enum value, so this order must match UIApplicationState:
    // active 0, inactive 1, background 2. A reordering would mislabel log lines without failing to
    // compile.
    static const char* states[] = {"active", "inactive", "background"};
    log_->push_back(what + " (" + states[app.applicationState()] + ")");
  }
  CallbackLog log_;
};
}  // namespace

TEST_F(TabsAndApplicationTest, TabSelectionBadgesAndTheBottomBar) {
  std::vector<std::shared_ptr<UIViewController>> tabs;
  std::vector<std::shared_ptr<RecordingController>> roots;
  for (const char* title : {"消息", "工作台", "我的"}) {
    auto root = RecordingController::create(title, log);
    root->setTitle(title);
    roots.push_back(root);
    auto nav = UINavigationController::create(root);
    // The tab's controller is the navigation controller, not its root, so it needs the title too:
    // the gatekeeper compares and logs this one, while the appearance lines carry the name given
    // to the root.
    nav->setTitle(title);
    tabs.push_back(nav);
  }
  auto tab = UITabBarController::create();
  tab->setViewControllers(tabs);
  auto gate = std::make_shared<GatekeeperDelegate>(log);
  tab->setDelegate(gate);
  driver.showInWindow(tab);
  EXPECT_EQ(tab->selectedIndex(), 0u);
  EXPECT_EQ(driver.topViewController(), roots[0]);
  // Drops the lines written while the window came up, so the comparison below starts from the
  // first tap.
  log->clear();

  // A tap on a tab asks the delegate; setting the index in code does not.
  gate->refuse = "我的";
  // The tap itself succeeds although the selection is refused: tapText tells whether the text
  // could be tapped, and the unchanged index shows the refusal.
  EXPECT_TRUE(driver.tapText("我的"));
  EXPECT_EQ(tab->selectedIndex(), 0u);
  ASSERT_TRUE(driver.tapText("工作台"));
  EXPECT_EQ(tab->selectedIndex(), 1u);
  // The log was not cleared after the refused tap, so this exact list also proves that the refusal
  // moved no screen. The second tab's view loads on its first selection, and didSelect arrives
  // after the will callbacks but before the did ones.
  EXPECT_EQ(*log, (Strings{"消息.willDisappear", "工作台.viewDidLoad", "工作台.willAppear", "didSelect 工作台",
                           "消息.didDisappear", "工作台.didAppear"}));
  log->clear();
  // The gatekeeper still refuses the title at index 2, so arriving there proves that it was not
  // asked. The zero count below shows that it was not told either.
  tab->setSelectedIndex(2);
  driver.settle();
  EXPECT_EQ(tab->selectedViewController(), tabs[2]);
  EXPECT_EQ(std::count(log->begin(), log->end(), "didSelect 我的"), 0);
  tab->setSelectedIndex(7);  // out of range: nothing
  EXPECT_EQ(tab->selectedIndex(), 2u);

  // Badges live on the items and show on the bar.
  tabs[0]->tabBarItem().setBadgeValue("3");
  // Read through the bar although it was set through the controller, and after the bar was built:
  // the bar's item has to follow later changes, clearing included.
  EXPECT_EQ(tab->tabBar().items()[0]->badgeValue(), std::optional<std::string>("3"));
  tabs[0]->tabBarItem().setBadgeValue(std::nullopt);
  EXPECT_FALSE(tab->tabBar().items()[0]->badgeValue().has_value());

  // A screen pushed with hidesBottomBarWhenPushed hides the bar until it is popped.
  auto nav = std::static_pointer_cast<UINavigationController>(tabs[2]);
  auto detail = RecordingController::create("detail", log);
  detail->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(detail, true);
  driver.settle();
  EXPECT_TRUE(tab->tabBar().isHidden());
  EXPECT_EQ(driver.navigationStack().size(), 2u);
  ASSERT_TRUE(driver.tapBack());
  EXPECT_FALSE(tab->tabBar().isHidden());
  EXPECT_EQ(driver.navigationStack().size(), 1u);
}

// The item's title offset moves the drawn title by that many points.
TEST_F(TabsAndApplicationTest, ATitlePositionAdjustmentMovesTheTitle) {
  // Finds the first row with ink. The button is drawn on white at scale 1, so one pixel is one
  // point, and rows are scanned from the top until a pixel's red falls below 0.8, a margin that
  // skips faint antialiased edges. Returns -1 when nothing dark was drawn.
  const auto topOfTitle = [](const UIOffset& offset) {
    auto item = UITabBarItem::create("消息");
    item->setTitlePositionAdjustment(offset);
    auto button = UITabBarButton::create(item, [] {});
    button->setFrame(CGRectMake(0, 0, 80, 49));
    button->setBackgroundColor(UIColor::whiteColor());
    auto image = button->snapshotImage(1);
    for (int y = 0; y < 49; ++y) {
      for (int x = 0; x < 80; ++x) {
        CGFloat r = 1, g = 1, b = 1, a = 1;
        image->colorAtPixel(x, y).getRed(&r, &g, &b, &a);
        if (r < 0.8) return y;
      }
    }
    return -1;
  };
  const int plain = topOfTitle({0, 0});
  // Rules out -1, nothing drawn, and also 0, where a title already touching the top edge would be
  // clipped when moved up and the comparison would mean nothing.
  ASSERT_GT(plain, 0);
  // A negative vertical offset moves up: a title starting at row 35 must now start at row 32.
  EXPECT_EQ(topOfTitle({0, -3}), plain - 3);
}

TEST_F(TabsAndApplicationTest, NavigationBarShowsItemsAndHidesOnRequest) {
  auto root = RecordingController::create("root", log);
  root->navigationItem().setTitle("通讯录");
  int refreshed = 0;
  auto refresh = UIBarButtonItem::createWithTitle("刷新", UIBarButtonItemStylePlain,
                                                  [&](UIBarButtonItem&) { ++refreshed; });
  root->navigationItem().setRightBarButtonItem(refresh);
  auto nav = UINavigationController::create(root);
  // Set before the window is shown, because the frame expected for the root view depends on the
  // bar being opaque.
  nav->navigationBar().setTranslucent(false);
  driver.showInWindow(nav);

  EXPECT_EQ(nav->navigationBar().displayedTitle(), "通讯录");
  // The bar sits under a 20 point status bar and is 44 high, so it ends at 64. The root view gets
  // the remaining 667 - 64 = 603 points.
  EXPECT_EQ(nav->navigationBar().frame(), CGRectMake(0, 20, 375, 44));
  // Under an opaque bar the screen starts below it.
  EXPECT_EQ(root->view()->frame(), CGRectMake(0, 64, 375, 667 - 64));
  ASSERT_TRUE(driver.tapText("刷新"));
  EXPECT_EQ(refreshed, 1);
  refresh->setEnabled(false);
  // Lets the bar take up the disabled state before the next tap, which must then find nothing to
  // press and leave the count at 1.
  nav->navigationBar().layoutIfNeeded();
  EXPECT_FALSE(driver.tapText("刷新"));
  EXPECT_EQ(refreshed, 1);

  nav->setNavigationBarHidden(true, true);
  EXPECT_TRUE(nav->navigationBar().isHidden());
  // With the bar gone the view takes the full 667 points, including the 20 behind the status bar.
  // The title must also drop out of the text search, so hidden views do not count as findable.
  EXPECT_EQ(root->view()->frame(), CGRectMake(0, 0, 375, 667));
  EXPECT_EQ(driver.findByText("通讯录"), nullptr);
}

TEST_F(TabsAndApplicationTest, OpenURLRecordsRegisteredSchemesOnly) {
  auto& app = UIApplication::sharedApplication();
  EXPECT_FALSE(app.canOpenURL("weixin://"));
  EXPECT_FALSE(app.openURL("weixin://app/wx123/"));
  app.registerURLScheme("weixin");
  EXPECT_TRUE(app.canOpenURL("weixin://"));
  // The scheme is matched without regard to case.
  EXPECT_TRUE(app.canOpenURL("WeiXin://x"));
  EXPECT_TRUE(app.openURL("weixin://app/wx123/"));
  // Telephone links open without being registered first, unlike the custom scheme above.
  EXPECT_TRUE(app.openURL("tel:10086"));
  EXPECT_TRUE(app.canOpenURL(UIApplicationOpenSettingsURLString));
  EXPECT_FALSE(app.canOpenURL("prefs:root=Privacy&path=MICROPHONE"));
  EXPECT_FALSE(app.canOpenURL(""));
  EXPECT_FALSE(app.canOpenURL("no scheme here"));
  // Holds successful opens in call order. The refused open before registration left no entry, and
  // asking canOpenURL adds none.
  EXPECT_EQ(app.openedURLs(), (Strings{"weixin://app/wx123/", "tel:10086"}));
  app.unregisterURLScheme("weixin");
  EXPECT_FALSE(app.canOpenURL("weixin://"));
}

TEST_F(TabsAndApplicationTest, StateChangesTellTheDelegateThenPost) {
  auto& app = UIApplication::sharedApplication();
  app.setDelegate(std::make_shared<RecordingAppDelegate>(log));
  for (const char* name : {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                           UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification,
                           UIApplicationUserDidTakeScreenshotNotification}) {
    // All five observers are registered under the fixture pointer, so the single removeObserver
    // call below takes them all off. That has to happen before the fixture is destroyed, since the
    // blocks use its log.
    NSNotificationCenter::defaultCenter().addObserver(this, name, [this](const NSNotification& n) {
      log->push_back(n.name());
    });
  }
  app.launchWithOptions(Value::object());
  app.enterBackground();
  app.enterBackground();  // already there: nothing
  app.enterForeground();
  app.userDidTakeScreenshot();
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The will callbacks see the old state and the did callbacks the new one: willResignActive still
  // reads active, willEnterForeground still reads background. Each delegate line comes directly
  // before the notification of the same change. The repeated enterBackground adds nothing, and the
  // screenshot shows up as a notification alone.
  EXPECT_EQ(*log, (Strings{"didFinishLaunching", "didBecomeActive (active)", UIApplicationDidBecomeActiveNotification,
                           "willResignActive (active)", UIApplicationWillResignActiveNotification,
                           "didEnterBackground (background)", UIApplicationDidEnterBackgroundNotification,
                           "willEnterForeground (background)", UIApplicationWillEnterForegroundNotification,
                           "didBecomeActive (active)", UIApplicationDidBecomeActiveNotification,
                           UIApplicationUserDidTakeScreenshotNotification}));
  EXPECT_EQ(app.applicationState(), UIApplicationStateActive);

  app.setApplicationIconBadgeNumber(5);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 5);
  int expired = 0;
  // The handler merely counts, so the test ends the task itself afterwards and then expects no
  // task to be left.
  auto task = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
  EXPECT_NE(task, UIBackgroundTaskInvalid);
  app.expireBackgroundTasks();
  EXPECT_EQ(expired, 1);
  app.endBackgroundTask(task);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

// As on the phone: a notification that fires while the application is active in front is handed to
// it (its delegate hears of it on a later turn) and never shown; one that fires while it is not in
// front is shown. A dated one fires at its date, by the state then; cancelled ones never fire.
TEST_F(TabsAndApplicationTest, ANotificationFiringInFrontGoesToTheApplicationOtherwiseItIsShown) {
  auto& app = UIApplication::sharedApplication();
  app.setDelegate(std::make_shared<RecordingAppDelegate>(log));
  Strings shown;
  // The presenter writes to a local list by reference, so it is taken off again before the test
  // returns.
  app.setNotificationPresenters([&](const UILocalNotification& n) { shown.push_back(n.alertBody); }, nullptr);
  const auto note = [](const std::string& body, std::optional<double> in = std::nullopt) {
    UILocalNotification n;
    n.alertBody = body;
    // Dates come from the current clock, which the sandbox advances. Without a delay the date
    // stays unset and the notification fires at once.
    if (in) n.fireDate = Clock::current().now() + Clock::seconds(*in);
    return n;
  };
  app.scheduleLocalNotification(note("in front"));
  EXPECT_TRUE(log->empty()) << "on a later turn";
  // Runs the later turn while the application is still active, so the delegate line carries that
  // state.
  sandbox.runUntilIdle();
  app.resignActive();
  app.scheduleLocalNotification(note("behind"));
  // Both dated ones are scheduled while inactive, yet the state at firing decides. At 10 seconds
  // the application is active again and its delegate gets the first; at 20 it is in the background
  // and the second is shown.
  app.scheduleLocalNotification(note("at ten, in front", 10));
  app.scheduleLocalNotification(note("at twenty, behind", 20));
  app.becomeActive();
  sandbox.advance(10);
  app.enterBackground();
  sandbox.advance(10);
  app.enterForeground();
  app.scheduleLocalNotification(note("cancelled", 5));
  // This one has no date, so it is already on its way to the delegate. Cancelling before the next
  // turn must still stop it, which is why it is missing from the received list.
  app.scheduleLocalNotification(note("cancelled in front"));
  app.cancelAllLocalNotifications();
  sandbox.advance(10);
  app.setNotificationPresenters(nullptr, nullptr);
  EXPECT_EQ(shown, (Strings{"behind", "at twenty, behind"}));
  Strings received;
  for (const std::string& line : *log) {
    // A prefix test: the log also holds the lines of the state changes made above.
    if (line.rfind("didReceiveLocalNotification", 0) == 0) received.push_back(line);
  }
  EXPECT_EQ(received, (Strings{"didReceiveLocalNotification in front (active)",
                               "didReceiveLocalNotification at ten, in front (active)"}));
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
}

// A notification leaves the scheduled list when it fires; of those fired only the latest few are
// kept (their texts are private), and cancelling forgets them too.
TEST_F(TabsAndApplicationTest, FiredNotificationsLeaveTheScheduledListAndOnlyTheLatestAreKept) {
  auto& app = UIApplication::sharedApplication();
  app.resignActive();
  const auto note = [](const std::string& body, std::optional<double> in = std::nullopt) {
    UILocalNotification n;
    n.alertBody = body;
    if (in) n.fireDate = Clock::current().now() + Clock::seconds(*in);
    return n;
  };
  const auto bodies = [](const auto& notes) {
    Strings out;
    for (const auto& n : notes) out.push_back(n.alertBody);
    return out;
  };
  app.scheduleLocalNotification(note("at ten", 10));
  app.scheduleLocalNotification(note("at five", 5));
  // The list keeps the order of scheduling, not of firing dates.
  EXPECT_EQ(bodies(app.scheduledLocalNotifications()), (Strings{"at ten", "at five"}));
  sandbox.advance(5);
  EXPECT_EQ(bodies(app.scheduledLocalNotifications()), Strings{"at ten"});
  EXPECT_EQ(bodies(app.deliveredLocalNotifications()), Strings{"at five"});

  const std::size_t kept = UIApplication::kDeliveredLocalNotificationsKept;
  Strings latest;
  // Five more than the limit, all firing at once. With "at five" already delivered, that one and
  // messages 0 to 4 are pushed out, leaving exactly the messages from 5 on.
  for (std::size_t i = 0; i < kept + 5; ++i) {
    const std::string body = "message " + std::to_string(i);
    app.scheduleLocalNotification(note(body));
    if (i >= 5) latest.push_back(body);
  }
  EXPECT_EQ(bodies(app.deliveredLocalNotifications()), latest);
  EXPECT_EQ(bodies(app.scheduledLocalNotifications()), Strings{"at ten"});
  // Reaches second 10, when "at ten" fires. It joins at the end and pushes out the oldest, so the
  // size stays at the limit.
  sandbox.advance(5);
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
  EXPECT_EQ(app.deliveredLocalNotifications().back().alertBody, "at ten");
  EXPECT_EQ(app.deliveredLocalNotifications().size(), kept);

  app.scheduleLocalNotification(note("pending", 5));
  app.cancelAllLocalNotifications();
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
  EXPECT_TRUE(app.deliveredLocalNotifications().empty());
  sandbox.advance(10);
  EXPECT_TRUE(app.deliveredLocalNotifications().empty()) << "a cancelled one never fires";
  // The application object is shared by the whole process and was made inactive above.
  app.reset();
}

TEST_F(TabsAndApplicationTest, StatusBarFollowsTheControllerNamedByTheContainer) {
  struct LightScreen : UIViewController {
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }
  };
  struct TopDecides : UINavigationController {
    // Hands the question to the top controller, so the style changes with each push and pop
    // instead of coming from the container.
    std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override {
      return topViewController();
    }
  };
  auto nav = std::make_shared<TopDecides>();
  // Built with make_shared to get the subclass, so the root has to be given by this explicit call.
  nav->initWithRootViewController(UIViewController::create());
  driver.showInWindow(nav);
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleDefault);
  nav->pushViewController(std::make_shared<LightScreen>(), true);
  driver.settle();
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleLightContent);
  nav->popViewControllerAnimated(true);
  driver.settle();
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleDefault);
}
