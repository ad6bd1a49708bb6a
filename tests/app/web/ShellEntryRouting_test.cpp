// The shell's entries on the tabs: pushes, local notifications, shortcuts, the pending entry of a
// cold start and the start page, with a tab bar the test assembles (the pages they push need the
// engine). Links, which open on the top-most screen, are in ShellEntryLinks_test.
#include <string>
#include <vector>

#include "app/core/NSString_URLEncoding.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/shell/ShellTabRoots.h"
#include "app/web/MainViewController.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSDate.h"
#include "platform/uikit/UILocalNotification.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "tests/app/shell/ShellFixture.h"

namespace {

class MessagesRoot final : public UIViewController, public MessageListRouting {
 public:
  void setTimestamp_msg_vantrel(double milliseconds) override { stamps.push_back(milliseconds); }
  bool requestGetMsgList(double milliseconds) override {
    listed.push_back(milliseconds);
    return true;
  }
  void shortcut_search_by_msgList() override { calls.push_back("search"); }
  void showLike() override { calls.push_back("often"); }
  std::vector<std::string> calls;
  std::vector<double> stamps;
  std::vector<double> listed;
};

class ContactsRoot final : public UIViewController, public ContactSearchRouting {
 public:
  void shortcut_search() override { ++searches; }
  int searches = 0;
};

class EntryRoutingTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    buildTabs(true);
    // A tapped notification brings the application back from the background.
    delegate->setAppStatus(3);
  }

  // The main interface as the shell builds it: messages, workbench, contacts (when enabled), mine.
  void buildTabs(bool withContacts) {
    messages = std::make_shared<MessagesRoot>();
    workbench = MicroAppViewController::create();
    contacts = std::make_shared<ContactsRoot>();
    std::vector<std::shared_ptr<UIViewController>> roots = {messages, workbench};
    if (withContacts) roots.push_back(contacts);
    roots.push_back(UIViewController::create());
    std::vector<std::shared_ptr<UIViewController>> stacks;
    for (const auto& root : roots) stacks.push_back(UINavigationController::create(root));
    tabs = UITabBarController::create();
    tabs->setViewControllers(stacks);
    delegate->setTabbarController(tabs);
    // In the application's window, as the shell shows it: what it says is in sight there.
    delegate->setWindow(driver.showInWindow(tabs));
  }

  std::shared_ptr<UINavigationController> stack(std::size_t index) const {
    return std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().at(index));
  }
  std::shared_ptr<MainViewController> pageOn(std::size_t index) const {
    return std::dynamic_pointer_cast<MainViewController>(stack(index)->topViewController());
  }
  static std::vector<std::string> eventIds() {
    std::vector<std::string> ids;
    for (const Value& event : Utility::oldestEvents(100)) ids.push_back(event["event_id"].get<std::string>());
    return ids;
  }
  void cacheApps(const Value& groups) { WorkbenchHelper::saveCacheAppListV2({{"success", 1}, {"data", {{"group", groups}}}}); }
  std::size_t userInfoRequests() const { return server.requestsFor("get-user-info").size(); }

  std::shared_ptr<MessagesRoot> messages;
  std::shared_ptr<MicroAppViewController> workbench;
  std::shared_ptr<ContactsRoot> contacts;
  std::shared_ptr<UITabBarController> tabs;
};

TEST_F(EntryRoutingTest, APushTappedWhileActiveRefreshesTheMessageListAndOpensNothing) {
  delegate->setAppStatus(AppDelegate::kAppStatusActive);
  tabs->setSelectedIndex(1);
  delegate->applicationDidReceiveRemoteNotification(UIApplication::sharedApplication(), {{"sn", "77"}});
  sandbox.advance(0.2);

  ASSERT_EQ(messages->stamps.size(), 1u);
  EXPECT_EQ(messages->listed, messages->stamps);
  EXPECT_EQ(messages->stamps[0], static_cast<double>(NSDate::millisecondsSince1970(NSDate::date())) - 200);
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(stack(0)->viewControllers().size(), 1u);
  EXPECT_EQ(eventIds(), std::vector<std::string>{"20000_99_04"});
}

TEST_F(EntryRoutingTest, AnAppPushOpensItsSignOnPageOnTheMessagesTabFromTheOutermostLayer) {
  // Something deeper on the selected tab and a screen presented over another tab go first.
  tabs->setSelectedIndex(1);
  stack(1)->pushViewController(UIViewController::create(), false);
  stack(2)->presentViewController(UIViewController::create(), false);

  delegate->applicationDidReceiveRemoteNotification(UIApplication::sharedApplication(), {{"sn", "77"}});
  EXPECT_EQ(stack(1)->viewControllers().size(), 1u);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_FALSE(pageOn(0)) << "opens 0.1 s later";
  sandbox.advance(0.1);
  EXPECT_FALSE(stack(2)->presentedViewController());
  auto page = pageOn(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), Utility::makeUrl(Value(Bmr_Host() + "/api/sso/open?sn=77")));
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

TEST_F(EntryRoutingTest, PushPayloadsOutsideTheAcceptedShapeOpenOnlyTheMessagesTab) {
  struct Case {
    const char* name;
    Value payload;
  };
  const Case cases[] = {
      {"no sender, no serial number", Value::object()},
      {"empty serial number", {{"sn", ""}}},
      {"serial number not a text", {{"sn", 77}}},
      {"not a dictionary", Value::array({"sn", "77"})},
  };
  for (const Case& c : cases) {
    stack(0)->pushViewController(UIViewController::create(), false);
    tabs->setSelectedIndex(1);
    delegate->click_push_message(c.payload);
    sandbox.advance(0.2);
    EXPECT_EQ(stack(0)->viewControllers().size(), 1u) << c.name;
    EXPECT_EQ(tabs->selectedIndex(), 0u) << c.name;
  }
}

// A sheet over the tabs belongs to the screen that showed it: the push that takes the stack back to
// its root takes the sheet (and the shake form of the screen on top) along, and the page it opens
// takes taps.
TEST_F(EntryRoutingTest, APushTakesThePopupOfTheScreensItLeavesAlong) {
  const auto window = delegate->window();
  auto container = MainViewController::create();
  container->setStartPage(Bmr_Host() + "/page");
  container->setHidesBottomBarWhenPushed(true);
  stack(0)->pushViewController(container, false);
  driver.settle();
  ASSERT_TRUE(driver.tap(container->btn_nav_Right()));
  ASSERT_TRUE(container->shareVC());
  ASSERT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), true);

  delegate->applicationDidReceiveRemoteNotification(UIApplication::sharedApplication(), {{"sn", "77"}});
  driver.settle();
  EXPECT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), false);
  EXPECT_FALSE(container->shareVC());
  sandbox.advance(0.1);
  driver.settle();
  auto page = pageOn(0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(driver.tap(page->btn_nav_Right())) << "the opened page takes taps";
  EXPECT_TRUE(page->shareVC());

  // The shake form over the page goes when the next push takes the page away.
  page->cancel_share_click();
  driver.settle();
  delegate->showFeedbackView();
  driver.settle();
  ASSERT_TRUE(delegate->isShowingFeedback());
  ASSERT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), true);
  delegate->applicationDidReceiveRemoteNotification(UIApplication::sharedApplication(), {{"sn", "78"}});
  driver.settle();
  EXPECT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), false);
  EXPECT_FALSE(delegate->isShowingFeedback()) << "the next shake may open the form again";
}

// A serial number is one parameter of the sign-on address, whatever it holds.
TEST_F(EntryRoutingTest, ASerialNumberCannotAddParametersToTheSignOnAddress) {
  delegate->click_push_message({{"sn", "7&tenant_id=other#x"}});
  sandbox.advance(0.1);
  auto page = pageOn(0);
  ASSERT_TRUE(page);
  const std::string escaped = NSString_URLEncoding::URLEncodedString("7&tenant_id=other#x");
  EXPECT_EQ(page->startPage(), Utility::makeUrl(Value(Bmr_Host() + "/api/sso/open?sn=" + escaped)));
  EXPECT_EQ(page->startPage().find("&tenant_id=other"), std::string::npos);
}

TEST_F(EntryRoutingTest, AnImPushOpensTheChatOnTheMessagesTab) {
  tabs->setSelectedIndex(1);
  // Without the own IM id the chat cannot be made: the IM service says so on the messages tab.
  delegate->click_push_message({{"f", "im-7"}, {"g", "group-3"}, {"sn", "77"}});
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  sandbox.advance(0.1);
  EXPECT_FALSE(pageOn(0)) << "an IM payload is no app message";
  EXPECT_EQ(driver.shownToast(), ImManager::kOpenChatFailedText);
}

TEST_F(EntryRoutingTest, WithoutTheMainInterfacePushesAndShortcutsAreDropped) {
  delegate->setTabbarController(nullptr);
  delegate->click_push_message({{"sn", "77"}});
  bool answered = true;
  delegate->applicationPerformActionForShortcutItem(UIApplication::sharedApplication(), {AppDelegate::kShortcutSearch},
                                                    [&](bool handled) { answered = handled; });
  sandbox.advance(0.2);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(delegate->invoke_by_3dTouch());
  EXPECT_EQ(stack(0)->viewControllers().size(), 1u);
}

TEST_F(EntryRoutingTest, LocalChatNotificationsOpenTheChatOnlyFromTheBackground) {
  UILocalNotification chat;
  chat.userInfo = std::make_shared<const Value>(Value{{"f", "im-7"}});
  UILocalNotification other;
  other.userInfo = std::make_shared<const Value>(Value{{"sn", "77"}});

  // Active: nothing opens and the badge stays.
  UIApplication::sharedApplication().registerUserNotificationSettings(UIUserNotificationTypeBadge);
  UIApplication::sharedApplication().setApplicationIconBadgeNumber(4);
  delegate->setAppStatus(AppDelegate::kAppStatusActive);
  tabs->setSelectedIndex(1);
  delegate->didReceiveLocalNotification(chat);
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 4);

  // Not active: the chat's tab; another notification clears the badge.
  delegate->setAppStatus(3);
  delegate->didReceiveLocalNotification(chat);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 4);
  delegate->didReceiveLocalNotification(other);
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
  sandbox.advance(0.2);
}

// A chat notification that fired in front is no tap: the window losing focus before the
// application hears of it opens nothing and leaves the badge; the user opening it opens the chat.
TEST_F(EntryRoutingTest, AChatNotificationFiredInFrontOpensNothingThoughTheWindowLostFocusBeforeItWasHeard) {
  auto& app = UIApplication::sharedApplication();
  delegate->setAppStatus(AppDelegate::kAppStatusActive);
  ASSERT_EQ(app.applicationState(), UIApplicationStateActive);
  app.registerUserNotificationSettings(UIUserNotificationTypeBadge);
  app.setApplicationIconBadgeNumber(4);
  tabs->setSelectedIndex(1);
  UILocalNotification chat;
  chat.alertBody = "王芳: 在吗";
  chat.userInfo = std::make_shared<const Value>(Value{{"f", "im-7"}});
  app.scheduleLocalNotification(chat);
  app.resignActive();
  ASSERT_EQ(delegate->appStatus(), 2);
  sandbox.advance(0.2);
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 4);
  EXPECT_EQ(driver.shownToast(), "") << "no chat was tried";

  app.openLocalNotification(chat);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  sandbox.advance(0.2);
}

TEST_F(EntryRoutingTest, ShortcutsOpenSearchOrTheOftenUsedAppsAndNothingElse) {
  auto shortcut = [&](const std::string& type) {
    delegate->applicationPerformActionForShortcutItem(UIApplication::sharedApplication(), {type}, {});
    sandbox.advance(0.2);
  };
  shortcut(AppDelegate::kShortcutSearch);
  EXPECT_EQ(tabs->selectedIndex(), 2u);
  EXPECT_EQ(contacts->searches, 1);

  shortcut(AppDelegate::kShortcutOftenUsed);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(messages->calls, std::vector<std::string>{"often"});

  tabs->setSelectedIndex(1);
  shortcut("third");
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(messages->calls.size(), 1u);
  EXPECT_FALSE(delegate->invoke_by_3dTouch());
  EXPECT_EQ(delegate->shortcutType(), "");
  EXPECT_EQ(eventIds(), (std::vector<std::string>{"20000_99_02", "20000_99_03"}));

  // Without the contacts tab the search opens over the message list.
  defaults().setBool(false, "ud_address_enable");
  buildTabs(false);
  shortcut(AppDelegate::kShortcutSearch);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(messages->calls, std::vector<std::string>{"search"});
}

TEST_F(EntryRoutingTest, AShortcutWaitsForTheUnlockAndTheStartsOwnShortcutIsRoutedOnce) {
  delegate->setEnterForeground_need_show_gr_pwd(true);
  delegate->applicationPerformActionForShortcutItem(UIApplication::sharedApplication(), {AppDelegate::kShortcutSearch}, {});
  EXPECT_EQ(contacts->searches, 0);
  EXPECT_TRUE(delegate->invoke_by_3dTouch());
  delegate->openBy3dTouch();  // the after-unlock callback
  EXPECT_EQ(contacts->searches, 1);

  // Started by the shortcut: the pending entry opens it; the platform's callback only clears.
  delegate->setEnterForeground_need_show_gr_pwd(false);
  delegate->setAppLaunchBy3dTouch(true);
  delegate->setInvoke_by_3dTouch(true);
  delegate->setShortcutType(AppDelegate::kShortcutSearch);
  delegate->setCustomMainPage();
  delegate->applicationPerformActionForShortcutItem(UIApplication::sharedApplication(), {AppDelegate::kShortcutSearch}, {});
  EXPECT_EQ(contacts->searches, 2);
  EXPECT_FALSE(delegate->appLaunchBy3dTouch());
}

TEST_F(EntryRoutingTest, ThePendingEntryOfAColdStartIsRoutedFirstMatchWins) {
  // The launch picture's detail page holds everything back for this routing.
  delegate->setIsOpenLaunchDetail(true);
  delegate->setInvoke_by_push(true);
  delegate->setCustom_sn("77");
  delegate->setCustomMainPage();
  sandbox.advance(0.2);
  EXPECT_FALSE(delegate->isOpenLaunchDetail());
  EXPECT_TRUE(delegate->invoke_by_push());
  EXPECT_EQ(stack(0)->viewControllers().size(), 1u);
  EXPECT_EQ(userInfoRequests(), 0u);

  // Then the push of the start.
  delegate->setCustomMainPage();
  sandbox.advance(0.1);
  ASSERT_TRUE(pageOn(0));
  EXPECT_FALSE(delegate->invoke_by_push());
  EXPECT_EQ(delegate->custom_sn(), "");

  // A push with neither sender nor serial number ends the routing: no start page.
  delegate->setInvoke_by_push(true);
  delegate->setDic_im_push(Value::object());
  delegate->setCustomMainPage();
  EXPECT_FALSE(delegate->invoke_by_push());

  // Links of the start open from the platform's own callback later; the routing only clears.
  delegate->setInvoke_by_universal_links(true);
  delegate->setCustomMainPage();
  EXPECT_FALSE(delegate->invoke_by_universal_links());
  delegate->setInvoke_by_scheme(true);
  delegate->setScheme_link("chengfan://cfn/h5/link?url=x");
  delegate->setCustomMainPage();
  EXPECT_FALSE(delegate->invoke_by_scheme());
  EXPECT_EQ(delegate->scheme_link(), "");
  sandbox.runUntilIdle();
  EXPECT_EQ(userInfoRequests(), 0u);
}

TEST_F(EntryRoutingTest, AStartPageCodeSelectsItsTabThenTheUserInfoIsRefreshed) {
  struct Case {
    std::string code;
    bool contacts;
    std::size_t tab;
  };
  const Case cases[] = {
      {"200100", true, 0}, {"200200", true, 1}, {"200300", true, 2}, {"200400", true, 3},
      {"200400", false, 2}, {"", true, 0},      {"999", true, 0},
  };
  for (const Case& c : cases) {
    defaults().setBool(c.contacts, "ud_address_enable");
    buildTabs(c.contacts);
    tabs->setSelectedIndex(1);
    defaults().setString(c.code, "page_code");
    settle("get-user-info", [&] { delegate->setCustomMainPage(); });
    EXPECT_EQ(tabs->selectedIndex(), c.tab) << c.code;
  }
  // The often-used code opens them on the messages tab.
  defaults().setString("200101", "page_code");
  settle("get-user-info", [&] { delegate->setCustomMainPage(); });
  sandbox.advance(0.1);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(messages->calls, std::vector<std::string>{"often"});

  // Right after a sign-in the forced-gesture check runs instead of the refresh.
  const std::size_t before = userInfoRequests();
  delegate->setShowMainByLogin(true);
  delegate->setCustomMainPage();
  sandbox.runUntilIdle();
  EXPECT_EQ(userInfoRequests(), before);
}

TEST_F(EntryRoutingTest, AStartPageAppOfTheCachedListOpensOnTheWorkbench) {
  const Value approvals = {{"app_code", "200200"}, {"app_name", "审批"}, {"app_type", 0},
                           {"open_url", Bmr_Host() + "/approve"}};
  cacheApps({{{"group_type", "news"}, {"items", {{{"app_code", "news-1"}, {"app_type", 0}}}}},
             {{"group_type", "app"}, {"items", {"not a record", {{"app_name", "无代码"}, {"app_type", 0}}, approvals}}}});

  // A code that is also a tab's opens the app; the workbench then refreshes the user info.
  defaults().setString("200200", "page_code");
  settle("get-user-info", [&] {
    delegate->setCustomMainPage();
    sandbox.advance(0.1);
  });
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  auto page = pageOn(1);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), Utility::makeUrl(Value(Bmr_Host() + "/approve")));
  EXPECT_EQ(page->strTitle(), "审批");

  // Found only outside the "app" groups, or not at all: the messages tab.
  for (const char* code : {"news-1", "missing"}) {
    buildTabs(true);
    defaults().setString(code, "page_code");
    settle("get-user-info", [&] { delegate->setCustomMainPage(); });
    sandbox.advance(0.1);
    EXPECT_EQ(tabs->selectedIndex(), 0u) << code;
    EXPECT_EQ(stack(1)->viewControllers().size(), 1u) << code;
  }
}

// No start page must not open the first app that has no code.
TEST_F(EntryRoutingTest, AnEmptyStartPageMatchesNoAppWithoutACode) {
  cacheApps({{{"group_type", "app"}, {"items", {{{"app_name", "无代码"}, {"app_type", 0}, {"open_url", Bmr_Host() + "/x"}}}}}});
  defaults().removeObjectForKey("page_code");
  settle("get-user-info", [&] { delegate->setCustomMainPage(); });
  sandbox.advance(0.1);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(stack(1)->viewControllers().size(), 1u);
}

TEST_F(EntryRoutingTest, ThePushTokenIsStoredAsHexAndSentForASignedInUser) {
  UIApplication& application = UIApplication::sharedApplication();
  application.setRemoteNotificationTokenSource([] { return std::optional<Data>(Data{0xab, 0x01, 0xff}); });
  settle("update-device-token", [&] { application.registerForRemoteNotifications(); });
  EXPECT_EQ(defaults().stringForKey(kDeviceToken), "ab01ff");
  EXPECT_EQ(server.lastRequest("update-device-token")->body["device_token"], "ab01ff");
}

}  // namespace
