// The page's actions, called by a real page through the bridge library and answered through the
// plug-in and the container: what the page's callbacks receive, and what the action did.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/contacts/ChoosedContactController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/LocalImageMng.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/scan/ShareViewController.h"
#include "app/web/MainViewController.h"
#include "app/web/ModalViewController.h"
#include "platform/device/CLLocationManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/LayoutCheck.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// call(action, argument) runs the action through the bridge library's function for it (a name
// outside the table through exec); every answer lands in window.answers as [status word, message].
const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>动作</title>"
    "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
    "function call(action,arg){var f=cfnbridge.vantrel[action]||function(a,s,e){"
    "cfnbridge.exec(s,e,'vantrelplugin',action,a===undefined?[]:[a]);};"
    "f(arg,function(m){answers.push(['ok',m===undefined?null:m]);},function(m){answers.push(['error',m]);});}"
    "</script></head><body><p>text</p><a id=\"next\" href=\"/q.html\">next</a></body></html>";

// An answer as the page stores it. The outer braces make a JSON array because their first element
// is a plain text; the inner ones make an object because each element is a pair starting with a
// text. The result is ["error", {"code": -1, "message": ...}].
const Value kParamError = {"error", {{"code", -1}, {"message", "参数错误"}}};
const Value kSuccess = {"ok", {{"code", 0}, {"message", "success"}}};

// Fixture for tests that drive a real page in a real container. In these tests ask runs an action
// and returns its answer, while call only starts one, for actions that answer later, on a tap or
// not at all. Answers pile up in the page's window.answers, so an index or count in a test
// includes the earlier calls on that page, and a newly loaded page starts again at zero.
class ContainerActionsTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    // The test keeps a pointer to the simulated source, so it can deliver positions or failures
    // and count starts while the application uses the same object.
    location = std::make_shared<CLSimulatedLocationSource>();
    CLLocationManager::setSource(location);
    // The root is a plain controller, so the stack's size is one more than the number of pushed
    // containers: 2 means one container.
    stack = UINavigationController::create(UIViewController::create());
    window = driver.showInWindow(stack);
    // Both addresses serve the same document, so the bridge and the answers array are also there
    // after following the link.
    server.setPage("/p.html", kPage);
    server.setPage("/q.html", kPage);
  }
  void TearDown() override {
    // Everything reset here is shared by the whole process and would carry over into the next
    // test.
    CLLocationManager::setSource(nullptr);
    ImManager::sharedInstance().setDic_share(Value());
    ImManager::sharedInstance().setDic_contact(Value());
    // A test's factory may capture its local variables by reference. It must not stay installed
    // once that test body has ended.
    ImManager::setChatScreenFactory(nullptr);
    VTContactManager::sharedInstance().setArrContacts(Value::array());
    VTContactManager::sharedInstance().removeSelectedView();
    VTContactManager::sharedInstance().setSelectIm(false);
    UIApplication::sharedApplication().reset();
    Reachability::setOverride(std::nullopt);
  }

  // Pushes a container and returns it once its page has loaded. A second call puts another
  // container above the first, which is how tests get a lower and an upper screen.
  std::shared_ptr<MainViewController> push(const std::string& path = "/p.html") {
    auto vc = MainViewController::create();
    vc->setStartPage(server.url(path));
    stack->pushViewController(vc, false);
    driver.settle();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. After a failed wait the caller still gets the container.
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    return vc;
  }

  // Lets every call in flight finish, so that a missing answer shows as one.
  void settle() {
    driver.settle();
    RunLoop::runUntilIdle();
  }

  // What the container presents, its stack shows.
  std::shared_ptr<UIAlertController> presentedAlert() const {
    // The cast gives null for anything else presented, such as the contact picker's navigation
    // stack, so waiting for a non-null result waits for an alert in particular.
    return std::dynamic_pointer_cast<UIAlertController>(stack->presentedViewController());
  }
  static bool waitFor(const std::function<bool()>& done) { return WebPageProbe::waitFor(done); }
  // Waits for a page of the container to be loaded and its bridge ready.
  static bool waitForPage(MainViewController& vc, const std::string& path) {
    // Path and load state are compared as one text, for example "/q.htmlcomplete". The page being
    // left may be complete too, but its path does not match, so it cannot end the wait early.
    return WebPageProbe::waitForValue(*vc.webView(), "location.pathname + document.readyState", path + "complete") &&
           waitFor([&] { return !vc.webView()->isLoading(); });
  }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<CLSimulatedLocationSource> location;
  std::shared_ptr<UINavigationController> stack;
  // Kept for looking up the popup overlay by its tag. The overlay lies over the whole stack, so it
  // is searched for in the window and not in a screen.
  std::shared_ptr<UIWindow> window;
};

// --- Page and window

TEST_F(ContainerActionsTest, BackTitleBarAndLandscapeAnswerSuccessAndAct) {
  auto vc = push();
  EXPECT_EQ(ask(*vc, "goBack"), kSuccess) << "on the first page it answers and stays";
  EXPECT_EQ(stack->topViewController(), vc);

  EXPECT_EQ(ask(*vc, "SetNavigateionTitle", "'审批单'"), kSuccess);
  EXPECT_EQ(vc->navigationItem().title(), "审批单");
  EXPECT_EQ(ask(*vc, "SetNavigateionTitle"), kSuccess);
  EXPECT_EQ(vc->navigationItem().title(), "") << "a missing title empties it";

  // A text, a number and a boolean must all hide the bar. Each round shows it again, so the next
  // form is tested from a visible bar.
  for (const char* hide : {"'1'", "1", "true"}) {
    EXPECT_EQ(ask(*vc, "hideNavigateionBar", hide), kSuccess);
    EXPECT_TRUE(vc->navigationBarHidden()) << hide;
    EXPECT_TRUE(stack->isNavigationBarHidden()) << hide;
    EXPECT_EQ(ask(*vc, "hideNavigateionBar"), kSuccess);
    EXPECT_FALSE(stack->isNavigationBarHidden()) << "no argument shows it";
  }

  EXPECT_EQ(ask(*vc, "enableLandscape", "false"), kSuccess);
  EXPECT_FALSE(vc->enableLandscape());
  EXPECT_EQ(ask(*vc, "enableLandscape", "'1'"), kSuccess);
  EXPECT_TRUE(vc->enableLandscape());

  // The names are exact: another spelling is no action and gets no answer.
  call(*vc, "setNavigateionTitle", "'x'");
  // This call is made after the misspelt one and is waited for, which leaves a stray answer time
  // to turn up before the count below.
  EXPECT_EQ(ask(*vc, "goBack"), kSuccess);
  EXPECT_EQ(vc->navigationItem().title(), "");
  // 1 for goBack, 2 for the titles, 3 rounds of 2 for the bar, 2 for landscape and 1 for the last
  // goBack make 12.
  EXPECT_EQ(answers(*vc).size(), 12u) << "no answer for the misspelt name";
}

TEST_F(ContainerActionsTest, GoBackFollowsThePageHistoryAndCloseLeavesOnlyThisScreen) {
  auto vc = push();
  vc->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('next').click()");
  ASSERT_TRUE(waitForPage(*vc, "/q.html"));
  // Started without waiting for an answer, since the page that asks is replaced by the earlier
  // one.
  call(*vc, "goBack");
  ASSERT_TRUE(waitForPage(*vc, "/p.html")) << "the page went back in its history";

  // "close" of a container below the top leaves the screen above in place (the closed page goes
  // with its screen before its answer could reach it).
  auto lower = vc;
  auto upper = push();
  call(*lower, "close");
  // Root, lower and upper make 3, so 2 means that one screen has gone. The next line shows that it
  // was not the upper one.
  ASSERT_TRUE(waitFor([&] { return stack->viewControllers().size() == 2; }));
  EXPECT_EQ(stack->topViewController(), upper);

  EXPECT_EQ(ask(*upper, "close"), kSuccess) << "answered before the screen goes";
  settle();
  // Only the root controller is left.
  EXPECT_EQ(stack->viewControllers().size(), 1u);
}

TEST_F(ContainerActionsTest, TheCustomRightButtonAnswersTheLastCommandOnEveryTap) {
  auto vc = push();
  call(*vc, "setHeadViewRight", "{isShow: true, text: '一'}");
  call(*vc, "setHeadViewRight", "{isShow: 1, text: '保存'}");
  // The second command's label shows that both commands have been carried out. A tap before that
  // could still belong to the first.
  ASSERT_TRUE(waitFor([&] { return vc->btn_nav_Right()->titleForState(UIControlStateNormal) == "保存"; }));
  settle();
  EXPECT_EQ(answers(*vc), Value::array()) << "no answer until a tap";
  EXPECT_EQ(vc->rightBtnStatus(), 1);
  EXPECT_EQ(vc->btn_nav_Right()->titleForState(UIControlStateNormal), "保存");

  vc->btn_nav_Right()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  vc->btn_nav_Right()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  // Value::array is needed here: plain braces around pairs that start with a text would build an
  // object, {"ok": null}, and not a list of two answers.
  EXPECT_EQ(answers(*vc), Value::array({Value{"ok", nullptr}, Value{"ok", nullptr}}))
      << "both taps reach the second command";
  // Two callbacks are open, matching the two setHeadViewRight calls. Neither is closed by an
  // answer, so the button can answer again on a later tap.
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "cfnbridge.pendingCallbacks()"), "2")
      << "the tapped command's callback stays open";

  // The button survives a load of another page of the same screen.
  vc->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('next').click()");
  ASSERT_TRUE(waitForPage(*vc, "/q.html"));
  EXPECT_EQ(vc->rightBtnStatus(), 1);

  // Hiding it answers nothing: the page's callback hears of no tap any more.
  const std::size_t before = answers(*vc).size();
  call(*vc, "setHeadViewRight", "{isShow: false}");
  ASSERT_TRUE(waitFor([&] { return vc->rightBtnStatus() == 0; }));
  settle();
  EXPECT_EQ(answers(*vc).size(), before);
  // The argument must be an object; a bare text is refused. That an answer comes back also shows
  // that the bridge still works after the silent call before it.
  EXPECT_EQ(ask(*vc, "setHeadViewRight", "'保存'"), kParamError);
}

TEST_F(ContainerActionsTest, OpenWindowChecksItsArgumentsAndAsksBeforeLeavingTheApplication) {
  auto vc = push();
  // In order: no argument, a text in place of an object, a scheme other than http, an empty
  // address, and an openWay above and below the accepted 0 and 1.
  for (const char* bad : {"undefined", "'http://a.test/'", "{url: 'ftp://a.test/'}", "{url: ''}",
                          "{url: 'http://a.test/', openWay: 2}", "{url: 'http://a.test/', openWay: -1}"}) {
    EXPECT_EQ(ask(*vc, "openWindow", bad), kParamError) << bad;
  }
  EXPECT_EQ(stack->viewControllers().size(), 2u);

  // Hidden before the call, so that the opened screen has a state to take over. It is checked
  // through preViewNavigationBarHidden below.
  vc->setNavigationBarHidden(true);
  EXPECT_EQ(ask(*vc, "openWindow", "{url: '" + server.url("/q.html") + "'}"), kSuccess);
  ASSERT_TRUE(waitFor([&] { return stack->viewControllers().size() == 3; }));
  settle();
  auto opened = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(opened && opened != vc);
  // The expected address goes through makeUrl too, because the opened screen holds the address in
  // that form and not as the page wrote it.
  EXPECT_EQ(opened->startPage(), Utility::makeUrl(Value(server.url("/q.html"))));
  EXPECT_TRUE(opened->preViewNavigationBarHidden());
  stack->popViewControllerAnimated(false);
  settle();

  // Outside the application only once the user agrees; "1" as a text counts.
  call(*vc, "openWindow", "{url: 'https://b.test/x', openWay: '1'}");
  ASSERT_TRUE(waitFor([&] { return presentedAlert() != nullptr; }));
  auto alert = presentedAlert();
  EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
  // The button at index 1 agrees and the one at index 0, pressed further down, cancels.
  alert->pressActionAtIndex(1);
  // Six refusals, one page opened inside the application and this one make 8.
  ASSERT_TRUE(waitForAnswers(*vc, 8));
  EXPECT_EQ(answers(*vc).back(), kSuccess);
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), std::vector<std::string>{"https://b.test/x"});

  // The first alert has to be gone before the next call, or the wait after it would find the old
  // alert and press that one.
  ASSERT_TRUE(waitFor([&] { return presentedAlert() == nullptr; }));
  call(*vc, "openWindow", "{url: 'https://b.test/y', openWay: 1}");
  ASSERT_TRUE(waitFor([&] { return presentedAlert() != nullptr; }));
  presentedAlert()->pressActionAtIndex(0);
  ASSERT_TRUE(waitForAnswers(*vc, 9));
  EXPECT_EQ(answers(*vc).back(), (Value{"error", {{"code", -3}, {"message", "用户取消"}}}));
  // Still the one address from the agreed call, so the cancelled one opened nothing.
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().size(), 1u);
}

TEST_F(ContainerActionsTest, ProgressColourReloadAndBusinessSignals) {
  // Pushed first, so it lies below the container that posts the signals and can show whether they
  // reach another screen.
  auto lower = push();
  auto vc = push();
  EXPECT_EQ(ask(*vc, "setProgressBarColor", "{color: '#FF0000'}"), kSuccess);
  // FF is 255 of 255, which gives red 1, with green and blue 0 and full opacity.
  EXPECT_EQ(vc->progressView()->progressTintColor(), UIColor(1, 0, 0, 1));
  // A colour name, five digits without the "#", an object without a colour, and a valid colour
  // given as a bare text.
  for (const char* bad : {"{color: 'red'}", "{color: 'fff00'}", "{}", "'#FF0000'"}) {
    EXPECT_EQ(ask(*vc, "setProgressBarColor", bad), kParamError) << bad;
  }

  int badgeChanges = 0;
  NSNotificationCenter::defaultCenter().addObserver(
      this, "need_update_message_list", [&](const NSNotification&) { ++badgeChanges; });
  EXPECT_EQ(ask(*vc, "onBadgeChanged"), kSuccess);
  EXPECT_EQ(badgeChanges, 1);
  // The observer's lambda refers to a local counter, so it has to be removed before this test body
  // ends.
  NSNotificationCenter::defaultCenter().removeObserver(this);

  // The other container reloads; the posting one keeps its page (and its answers).
  lower->webView()->stringByEvaluatingJavaScriptFromString("window.marker=1");
  // A variable set on the lower page's window does not survive a new load. Once its type reads
  // "undefined", that page has been loaded again.
  EXPECT_EQ(ask(*vc, "onBusinessStatusChanged"), kSuccess);
  EXPECT_EQ(ask(*vc, "onBusinessProcessRemoved"), kSuccess);
  ASSERT_TRUE(WebPageProbe::waitForValue(*lower->webView(), "typeof window.marker", "undefined"));

  // A reload answers nothing: the page that asked is replaced.
  call(*vc, "reloadAppUrl");
  // Eight answers had gathered by now: the colour, four refusals, the badge and two signals. A
  // length of 0 therefore means a fresh document.
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "answers.length", "0"));
}

TEST_F(ContainerActionsTest, TheModalCardAnswersTheTappedButtonOnce) {
  auto vc = push();
  const std::string entry = "{title: '新功能', content: '可以转交'}";
  // Each entry breaks one rule: three labels, no entries, no labels, an entry without content,
  // labels that are no array, no argument at all, and content that is an object. One or two labels
  // with at least one complete entry are accepted.
  const std::vector<std::string> refused = {
      "{buttonLabels: ['a', 'b', 'c'], entity: [" + entry + "]}", "{buttonLabels: ['a'], entity: []}",
      "{buttonLabels: [], entity: [" + entry + "]}", "{buttonLabels: ['a'], entity: [{title: '新功能'}]}",
      "{buttonLabels: 'a', entity: [" + entry + "]}", "undefined",
      // The string reader makes no text of an object.
      "{buttonLabels: ['a'], entity: [{title: '新功能', content: {}}]}"};
  for (const std::string& bad : refused) {
    EXPECT_EQ(ask(*vc, "modal", bad), kParamError) << bad;
  }
  EXPECT_FALSE(vc->modalVC()) << "nothing shown for a refused call";

  // Collects the card's buttons in subview order, which the checks below treat as the order of the
  // labels. Without a card the list is empty, so a wait can call this before the card is there.
  const auto cardButtons = [&] {
    std::vector<std::shared_ptr<UIButton>> out;
    if (!vc->modalVC() || !vc->modalVC()->vBg()) return out;
    for (auto& view : vc->modalVC()->vBg()->subviews()) {
      if (auto button = std::dynamic_pointer_cast<UIButton>(view)) out.push_back(button);
    }
    return out;
  };
  call(*vc, "modal", "{buttonLabels: ['关闭', '好的'], entity: [" + entry + ", {title: '提醒', content: '保存草稿'}]}");
  ASSERT_TRUE(waitFor([&] { return cardButtons().size() == 2; }));
  settle();
  // Holding the button keeps the object alive after the card has closed, so it can be pressed a
  // second time below.
  auto second = cardButtons()[1];
  ASSERT_TRUE(driver.tap(second));
  // Each refused call left one answer, so the card's answer sits at this index: 7 refusals take 0
  // to 6 and the card gets 7.
  const std::size_t refusals = refused.size();
  ASSERT_TRUE(waitForAnswers(*vc, refusals + 1));
  // The index counts from zero, so 1 stands for the second label, "好的".
  EXPECT_EQ(answers(*vc)[refusals], (Value{"ok", {{"code", 0}, {"message", ""}, {"data", {{"buttonIndex", 1}}}}}));
  // Sent to the button directly, because a closed card can no longer be hit by a tap on the
  // screen.
  second->sendActionsForControlEvents(UIControlEventTouchUpInside);
  settle();
  EXPECT_EQ(answers(*vc).size(), refusals + 1) << "answered once";

  // Labels and members that are not texts show as the string reader reads them.
  call(*vc, "modal", "{buttonLabels: [7, {}], entity: [{title: 5, content: 6.5, image: {}}]}");
  ASSERT_TRUE(waitFor([&] { return cardButtons().size() == 2; }));
  settle();
  EXPECT_EQ(cardButtons()[0]->titleForState(UIControlStateNormal), "7");
  EXPECT_EQ(cardButtons()[1]->titleForState(UIControlStateNormal), "");
  EXPECT_TRUE(driver.findByText("5", {vc->modalVC()->view().get()}));

  // Turning the device closes the card without an answer.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);
  ASSERT_TRUE(waitFor([&] { return !vc->modalVC(); }));
  settle();
  // The second card was opened but never tapped, so the count is the same as after the first.
  EXPECT_EQ(answers(*vc).size(), refusals + 1);
  EXPECT_FALSE(window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag));
  // The device object is shared and TearDown does not reset it, so the turned orientation is
  // undone here.
  UIDevice::currentDevice().reset();
}

// The sheet and the card lie over the whole stack: a page that closes its screen while one shows
// takes it along, or nothing could close it and no screen would take a tap again.
TEST_F(ContainerActionsTest, TheSheetOrCardOfAClosedScreenGoesWithIt) {
  const std::pair<const char*, const char*> opens[] = {
      {"share", "{type: 0}"}, {"modal", "{buttonLabels: ['好'], entity: [{title: '新功能', content: '可以转交'}]}"}};
  for (const auto& [action, argument] : opens) {
    // Two containers, so that after the upper one closes there is a screen left to try a tap on.
    auto below = push();
    auto vc = push();
    call(*vc, action, argument);
    // One condition serves both rounds: the share action fills shareVC and the modal action fills
    // modalVC.
    ASSERT_TRUE(waitFor([&] { return vc->shareVC() || vc->modalVC(); })) << action;
    settle();
    ASSERT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), true) << action;

    call(*vc, "close");
    ASSERT_TRUE(waitFor([&] { return stack->topViewController() == below; })) << action;
    settle();
    EXPECT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), false) << action;
    EXPECT_FALSE(vc->shareVC()) << action;
    EXPECT_FALSE(vc->modalVC()) << action;
    // The share action may already have answered that it opened, so the answers need not be empty.
    // A tapped card button is recognised by its "data" member, which must not be there.
    for (const Value& answer : answers(*vc)) {
      EXPECT_FALSE(answer[1].contains("data")) << action << ": a card gone with its screen answers nothing";
    }

    // An overlay left in the window would lie over this button and take the tap. That the sheet
    // opens on the lower screen shows the way is clear.
    EXPECT_TRUE(driver.tap(below->btn_nav_Right())) << action << ": the screen left takes taps";
    settle();
    EXPECT_TRUE(below->shareVC()) << action;
    EXPECT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), true) << action;
    below->cancel_share_click();
    settle();
    EXPECT_EQ(!!window->viewWithTag(UIViewController_MJPopupViewController::kOverlayViewTag), false) << action;
    // Removes the lower container, so the next round starts from the bare root.
    stack->popToRootViewControllerAnimated(false);
    settle();
  }
}

TEST_F(ContainerActionsTest, TheShareActionOpensTheSheetWithThePageDefaults) {
  auto vc = push();
  EXPECT_EQ(ask(*vc, "share", "{type: 3}"), kParamError);
  EXPECT_EQ(ask(*vc, "share"), kParamError);
  EXPECT_FALSE(vc->shareVC());

  EXPECT_EQ(ask(*vc, "share", "{type: 0, content: '说明'}"), kSuccess);
  settle();
  ASSERT_TRUE(vc->shareVC());
  // The call gave only a type and a content. The address and the title come from the loaded page
  // itself, "动作" being its title element.
  EXPECT_EQ(vc->shareVC()->url().value_or(""), server.url("/p.html"));
  EXPECT_EQ(vc->shareVC()->shareTitle(), "动作");
  EXPECT_EQ(vc->shareVC()->shareType(), 0);
  EXPECT_EQ(vc->shareDescription(), "说明");
  EXPECT_EQ(vc->shareType(), 1) << "the type is not kept on the screen";
}

// --- Device

TEST_F(ContainerActionsTest, DeviceInfoAndNetworkType) {
  // Stored before the page asks, so the answer can be compared with a known id.
  NSUserDefaults::standardUserDefaults().setObject(Value("D-42"), kCacheDeviceId);
  auto vc = push();
  const Value info = ask(*vc, "getDeviceInfo");
  ASSERT_EQ(info[0], "ok");
  const Value& got = info[1];
  EXPECT_EQ(got["deviceId"], "D-42");
  EXPECT_EQ(got["phoneType"], "ios");
  EXPECT_EQ(got["brand"], "Apple");
  EXPECT_EQ(got["manufacturer"], "Apple");
  EXPECT_EQ(got["appId"], NSBundle::mainBundle().bundleIdentifier());
  EXPECT_EQ(got["deviceName"], Utility::getDeviceName());
  const UIScreen& screen = UIScreen::mainScreen();
  // The size is given in pixels, points times scale, with each side cut to a whole number: 375 by
  // 667 points at scale 2 would read "750*1334".
  EXPECT_EQ(got["resolution"], std::to_string(static_cast<int>(screen.bounds().size.width * screen.scale())) + "*" +
                                   std::to_string(static_cast<int>(screen.bounds().size.height * screen.scale())));
  EXPECT_FALSE(got["osVersion"].get<std::string>().empty());
  EXPECT_FALSE(got.contains("code")) << "the device answer carries no code";

  // Turned sideways, the width in pixels is the long side.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
  EXPECT_EQ(ask(*vc, "getDeviceInfo")[1]["resolution"],
            std::to_string(static_cast<int>(screen.bounds().size.height * screen.scale())) + "*" +
                std::to_string(static_cast<int>(screen.bounds().size.width * screen.scale())));
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationPortrait);

  const std::pair<Reachability::Status, const char*> cases[] = {
      {Reachability::Status::NotReachable, "none"},
      {Reachability::Status::ReachableViaWiFi, "wifi"},
      {Reachability::Status::ReachableViaWWAN, "unknown"}};
  // The override is read anew on each call, so one loaded page can go through all three states. A
  // mobile connection answers "unknown", not its kind.
  for (const auto& [status, text] : cases) {
    Reachability::setOverride(status);
    EXPECT_EQ(ask(*vc, "getNetType"), (Value{"ok", {{"result", text}}})) << text;
  }
}

TEST_F(ContainerActionsTest, LocationAnswersTheAskedAccuracy) {
  auto vc = push();
  // A missing argument is refused, whereas an empty object is accepted and uses the defaults
  // checked below: accuracy 100 and distance filter 10.
  EXPECT_EQ(ask(*vc, "getDeviceLocation"), kParamError);
  EXPECT_EQ(location->startCount(), 0u);

  call(*vc, "getDeviceLocation", "{}");
  ASSERT_TRUE(waitFor([&] { return location->runningCount() == 1; }));
  EXPECT_EQ(location->lastDesiredAccuracy(), 100);
  EXPECT_EQ(location->lastDistanceFilter(), 10);
  // One update with two positions: the answer below carries the second, 31.23 and 121.47, so the
  // last position in the list counts.
  location->deliver({{{31.2, 121.5}, 65}, {{31.23, 121.47}, 12.5}});
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  EXPECT_EQ(answers(*vc)[1], (Value{"ok",
                                    {{"longitude", 121.47},
                                     {"latitude", 31.23},
                                     {"accuracy", 100},
                                     {"isFromMock", true},
                                     {"provider", "gps"}}}))
      << "the asked accuracy, whatever the fix holds";
  EXPECT_EQ(location->runningCount(), 0u) << "updating stops after the first position";
  // deliver returns false once nothing is listening, so this second position reaches no one.
  EXPECT_FALSE(location->deliver({{{1, 2}, 3}}));

  // The asked accuracy as a text; a failure answers its description.
  call(*vc, "getDeviceLocation", "{targetAccuracy: '30'}");
  ASSERT_TRUE(waitFor([&] { return location->runningCount() == 1; }));
  EXPECT_EQ(location->lastDesiredAccuracy(), 30);
  location->fail(NSError{kCLErrorDomain, kCLErrorLocationUnknown, "位置不可用"});
  ASSERT_TRUE(waitForAnswers(*vc, 3));
  EXPECT_EQ(answers(*vc)[2], (Value{"error", {{"code", -1}, {"message", "位置不可用"}}}));

  // A new request gives up the one still waiting, which hears so; only the new one gets the fix.
  call(*vc, "getDeviceLocation", "{targetAccuracy: 50}");
  ASSERT_TRUE(waitFor([&] { return location->runningCount() == 1; }));
  call(*vc, "getDeviceLocation", "{targetAccuracy: 500}");
  ASSERT_TRUE(waitForAnswers(*vc, 4));
  // The fourth answer belongs to the request for 50 metres, which ended when the one for 500 took
  // its place.
  EXPECT_EQ(answers(*vc)[3], (Value{"error", {{"code", -1}, {"message", "定位失败"}}}));
  EXPECT_EQ(location->runningCount(), 1u);
  // An update with an empty list still answers the waiting request. The longitude is then -1,
  // while the accuracy is still the asked 500.
  location->deliver({});
  ASSERT_TRUE(waitForAnswers(*vc, 5));
  EXPECT_EQ(answers(*vc)[4][1]["accuracy"], 500);
  EXPECT_EQ(answers(*vc)[4][1]["longitude"], -1) << "an update without a location";
  settle();
  // One refusal, one position, one failure, one request given up and one empty update make 5. The
  // replaced request got no second answer.
  EXPECT_EQ(answers(*vc).size(), 5u);
}

TEST_F(ContainerActionsTest, LocationRefusedOrSwitchedOffAnswersAnError) {
  auto vc = push();
  location->setAuthorizationStatus(kCLAuthorizationStatusDenied);
  EXPECT_EQ(ask(*vc, "getDeviceLocation", "{}"), (Value{"error", {{"code", -1}, {"message", "定位失败"}}}));
  EXPECT_EQ(location->startCount(), 0u) << "denied: the manager never starts";

  // Permission is taken back to undecided, so that the switched-off service is the single reason
  // for this failure and its own message shows.
  location->setAuthorizationStatus(kCLAuthorizationStatusNotDetermined);
  location->setServicesEnabled(false);
  EXPECT_EQ(ask(*vc, "getDeviceLocation", "{}"), (Value{"error", {{"code", -1}, {"message", "定位服务未开启"}}}));
  EXPECT_EQ(location->startCount(), 0u);
  settle();
  // Besides the page's error answer, the user gets an alert that names the setting to change.
  EXPECT_EQ(driver.alertMessage(), "请在设置里面开启应用程序的定位服务");
  EXPECT_TRUE(driver.pressAlertButton("OK"));
}

// --- Other applications

// A number no integer of the action holds is the parameter error; cast, it was any value (1e308 became
// an accuracy of -9.2e18 m, a pick limit of the most negative number).
TEST_F(ContainerActionsTest, NumbersNoIntegerHoldsAreTheParameterError) {
  auto vc = push();
  // The fields around the oversized number are valid ones, so the number alone causes the refusal.
  // 1e308 is far above about 9.2e18, the largest value a signed 64-bit integer holds.
  const std::pair<const char*, std::string> cases[] = {
      {"getDeviceLocation", "{targetAccuracy: 1e308}"},
      {"buryingPoint", "{eventId: 'e', eventType: 0, value: {appcode: 'A1'}, startTime: 1700000000000, endTime: 1e308}"},
      {"buryingPoint", "{eventId: 'e', eventType: -1e300, value: {appcode: 'A1'}, startTime: 1700000000000}"},
      {"chooseContact", "{max: 1e308}"},
      {"chooseImage", "{width: 1e308}"},
      {"openWindow", "{url: 'http://a.test/', openWay: 1e308}"},
      {"share", "{type: -1e308}"},
  };
  for (const auto& [action, argument] : cases) EXPECT_EQ(ask(*vc, action, argument), kParamError) << action << argument;
  // From here on the checks show that the refused calls left nothing behind: no location start, no
  // event, no presented screen and no pushed one.
  EXPECT_EQ(location->startCount(), 0u);
  EXPECT_TRUE(Utility::oldestEvents(100).empty());
  EXPECT_FALSE(stack->presentedViewController()) << "no picker or sheet for a refused call";
  EXPECT_EQ(stack->viewControllers().size(), 2u);
}

TEST_F(ContainerActionsTest, InstalledAppsAreTheTextsTheSystemCanOpen) {
  UIApplication::sharedApplication().registerURLScheme("weixin");
  auto vc = push();
  // Traced: "weixin" is registered and stays, 5 is no text and drops out, "mqq" is not registered,
  // and the second "weixin" stays as well, so duplicates and order are kept.
  EXPECT_EQ(ask(*vc, "checkInstalledApps", "{apps: ['weixin', 5, 'mqq', 'weixin']}"),
            (Value{"ok", {{"code", 0}, {"message", ""}, {"data", {"weixin", "weixin"}}}}));
  for (const char* bad : {"{apps: []}", "{apps: 'weixin'}", "{}", "undefined"}) {
    EXPECT_EQ(ask(*vc, "checkInstalledApps", bad), kParamError) << bad;
  }
}

TEST_F(ContainerActionsTest, LaunchAppOpensAnInstalledAppOnceTheUserAgrees) {
  UIApplication::sharedApplication().registerURLScheme("weixin");
  auto vc = push();
  // A well-formed name that the system cannot open gets its own code, -2, and no question. An
  // empty or missing name is the parameter error.
  EXPECT_EQ(ask(*vc, "launchApp", "{app: 'notthere'}"), (Value{"error", {{"code", -2}, {"message", "打开应用失败"}}}));
  EXPECT_EQ(ask(*vc, "launchApp", "{app: ''}"), kParamError);
  EXPECT_EQ(ask(*vc, "launchApp"), kParamError);

  call(*vc, "launchApp", "{app: 'weixin'}");
  ASSERT_TRUE(waitFor([&] { return presentedAlert() != nullptr; }));
  EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty()) << "nothing opens before the user agrees";
  presentedAlert()->pressActionAtIndex(1);
  ASSERT_TRUE(waitForAnswers(*vc, 4));
  EXPECT_EQ(answers(*vc)[3], kSuccess);
  // The page gives the bare scheme; the address opened is that scheme followed by "://".
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), std::vector<std::string>{"weixin://"});

  ASSERT_TRUE(waitFor([&] { return presentedAlert() == nullptr; }));
  call(*vc, "launchApp", "{app: 'weixin'}");
  ASSERT_TRUE(waitFor([&] { return presentedAlert() != nullptr; }));
  // A second call while the question shows is told at once; the question answers the first.
  EXPECT_EQ(ask(*vc, "launchApp", "{app: 'weixin'}"), (Value{"error", {{"code", -1}, {"message", "操作进行中"}}}));
  presentedAlert()->pressActionAtIndex(0);
  // Answers are listed in the order they arrive, not in the order of the calls. The busy refusal
  // of the later call is at index 4 and the cancelled earlier call at index 5.
  ASSERT_TRUE(waitForAnswers(*vc, 6));
  EXPECT_EQ(answers(*vc)[5], (Value{"error", {{"code", -3}, {"message", "用户取消"}}}));
}

// --- Tracking and the screenshot

TEST_F(ContainerActionsTest, BuryingPointChecksItsFieldsThenRecordsTheEvent) {
  auto vc = push();
  const std::string value = "value: {appcode: 'A1'}";
  // The flag tells whether the call is accepted. Type 0 passes without an end time, while type 1
  // needs one: "e1" has it and passes, "e2" lacks it and is refused. The others fail on an empty
  // id, type 2, an empty appcode, a value that is no object, a missing start time and a missing
  // argument.
  const std::pair<std::string, bool> cases[] = {
      {"{eventId: 'e0', eventType: 0, " + value + ", startTime: 1700000000000}", true},
      {"{eventId: 'e1', eventType: '1', " + value + ", startTime: 1700000000000, endTime: 1700000005000}", true},
      {"{eventId: 'e2', eventType: 1, " + value + ", startTime: 1700000000000}", false},
      {"{eventId: '', " + value + ", startTime: 1}", false},
      {"{eventId: 'e3', eventType: 2, " + value + ", startTime: 1}", false},
      {"{eventId: 'e4', value: {appcode: ''}, startTime: 1}", false},
      {"{eventId: 'e5', value: 'A1', startTime: 1}", false},
      {"{eventId: 'e6', " + value + "}", false},
      {"undefined", false},
  };
  for (const auto& [argument, accepted] : cases) {
    // Success has an empty message here, so the shared kSuccess, whose message is "success", would
    // not match.
    const Value expected = accepted ? Value{"ok", {{"code", 0}, {"message", ""}}} : kParamError;
    EXPECT_EQ(ask(*vc, "buryingPoint", argument), expected) << argument;
  }
  const Value events = Utility::oldestEvents(100);
  // Only the two accepted calls left an event. The size is asserted first because the lines below
  // index into the list.
  ASSERT_EQ(events.size(), 2u) << events.dump();
  EXPECT_EQ(events[0]["event_id"], "e0");
  EXPECT_EQ(events[0]["event_value"], (Value{{"appcode", "A1"}}));
  EXPECT_EQ(events[1]["event_id"], "e1");
  EXPECT_EQ(events[1]["end_time"], 1700000005000);
  // The page sent the type as the text '1'; it is recorded as the number 1.
  EXPECT_EQ(events[1]["event_type"], 1);
}

TEST_F(ContainerActionsTest, ScreenShotStoresALocalPictureThePageCanUse) {
  auto vc = push();
  EXPECT_EQ(ask(*vc, "screenShot"), kParamError);
  EXPECT_TRUE(Utility::oldestEvents(100).empty()) << "a refused call takes no picture";

  for (const char* argument : {"{}", "{watermark: true}"}) {
    const Value got = ask(*vc, "screenShot", argument);
    ASSERT_EQ(got[0], "ok") << got.dump();
    EXPECT_EQ(got[1]["code"], 0);
    const std::string id = got[1]["localResourceId"];
    // The page gets an id and not the picture itself. The id starts with the local prefix, and the
    // same id loads the stored picture below.
    EXPECT_EQ(id.rfind(LocalImageMng::kLocalIdPrefix, 0), 0u) << id;
    auto picture = LocalImageMng::loadImage(id);
    ASSERT_TRUE(picture) << argument;
    // The width is compared with the screen mode's size in pixels, not with its bounds in points.
    EXPECT_EQ(picture->size().width, UIScreen::mainScreen().currentMode().size.width) << "the whole screen";
  }
  const Value events = Utility::oldestEvents(100);
  // One event for each picture taken. The refused call at the top added none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event_id"], "20000_05_04");
  EXPECT_EQ(events[0]["event_value"]["url"], server.url("/p.html"));
  EXPECT_EQ(events[0]["event_value"]["title"], "动作");
}

// --- The contact pick and chats

class ContainerPickTest : public ContainerActionsTest {
 protected:
  void SetUp() override {
    // The base goes first: it builds the stack, the window and the page server that the tests here
    // use.
    ContainerActionsTest::SetUp();
    // The people the picker offers: the recent contacts kept on the device (no app server here).
    LocalFavoriteStore::saveLocalFavorite(Value::array(
        {{{"name", "张三"}, {"avatar", "http://a.test/1.png"}, {"id", 7}, {"bmr_user_id", "b7"},
          {"im", {{"im_user_id", "im7"}}}},
         {{"name", "李四"}, {"id", "8"}, {"bmr_user_id", "b8"}},
         {{"name", "王五"}, {"id", "9"}, {"bmr_user_id", "b9"}, {"im", {{"im_user_id", "im9"}}}}}));
    // The people are written in the background, so the test waits for that to end. A picker opened
    // earlier could miss them.
    LocalFavoriteStore::waitUntilWritten();
  }

  std::shared_ptr<ContactMainViewController> picker() const {
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(stack->presentedViewController());
    // Gives null while nothing is presented or the presented screen is no navigation stack, and
    // below also when another screen is on top of it. Tests can therefore poll this until the
    // picker is there.
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<ContactMainViewController>(navigation->topViewController());
  }
  // A tap on the recent person at `row`.
  void tapRow(ContactMainViewController& picker, long row) {
    // Row 0 of the recent section is not a person, so person 0 is at row 1. The selection is
    // handed to the picker directly, without a touch.
    picker.didSelectRowAtIndexPath(*picker.tableView(), NSIndexPath::indexPathForRow(row + 1, picker.recentSection()));
  }
  std::vector<std::string> chosen() const {
    std::vector<std::string> names;
    for (const Value& person : VTContactManager::sharedInstance().arrContacts()) names.push_back(person["name"]);
    return names;
  }
  // The button belongs to the shared contact manager and not to the picker, so this also works
  // while another screen lies over the picker. A failed ASSERT here returns from this helper only,
  // and the test goes on.
  void confirm() { ASSERT_TRUE(driver.tap(VTContactManager::sharedInstance().btnConfirm())); }
};

TEST_F(ContainerPickTest, ConfirmedPeopleReachThePageThatAskedAndNoOther) {
  auto lower = push();
  auto vc = push();
  EXPECT_EQ(ask(*vc, "chooseContact", "'2'"), kParamError);
  EXPECT_FALSE(stack->presentedViewController()) << "no picker for a refused call";

  // The lower page asked too: its pick is its own, and the upper pick must not answer it.
  lower->setCmd_choose_contact(BridgeCommand("vantrelplugin9", "vantrelplugin", "chooseContact", Value::array()));
  call(*vc, "chooseContact", "{max: 2}");
  ASSERT_TRUE(waitFor([&] { return picker() != nullptr; }));
  settle();
  auto pick = picker();
  ASSERT_TRUE(pick);
  expectApplicationStack(*pick->navigationController(), [&] { settle(); });
  EXPECT_EQ(VTContactManager::sharedInstance().maxLimit(), 2);
  EXPECT_EQ(VTContactManager::sharedInstance().limitTips(), "人数超过最大限制");
  tapRow(*pick, 0);
  tapRow(*pick, 1);
  tapRow(*pick, 2);  // past the limit: refused with the tip
  settle();
  // The third tap went past the limit of 2, so "王五" is missing and the first two stay in the order
  // they were tapped.
  EXPECT_EQ(chosen(), (std::vector<std::string>{"张三", "李四"}));
  EXPECT_EQ(VTContactManager::sharedInstance().lblContact()->text(), "已选择:2人");
  confirm();
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  // The answer uses the page's own member names and texts throughout: the numeric id 7 becomes
  // "7", and the avatar and IM id that "李四" lacks become empty texts, not missing members.
  EXPECT_EQ(answers(*vc)[1],
            (Value{"ok",
                   {{"code", 0},
                    {"message", "success"},
                    {"data",
                     {{{"name", "张三"}, {"avatar", "http://a.test/1.png"}, {"userId", "7"}, {"bmrUserId", "b7"},
                       {"imUserId", "im7"}},
                      {{"name", "李四"}, {"avatar", ""}, {"userId", "8"}, {"bmrUserId", "b8"}, {"imUserId", ""}}}}}}));
  settle();
  EXPECT_FALSE(stack->presentedViewController());
  EXPECT_TRUE(lower->cmd_choose_contact()) << "the lower container did not act on another's pick";

  // Without a limit anyone may be chosen; a cancel answers an empty list.
  ASSERT_TRUE(waitFor([&] { return stack->presentedViewController() == nullptr; }));
  call(*vc, "chooseContact", "{limitTips: '最多两人'}");
  ASSERT_TRUE(waitFor([&] { return picker() != nullptr; }));
  settle();
  ASSERT_TRUE(picker());
  // A limit of 0 stands for no limit, as the three picks below show.
  EXPECT_EQ(VTContactManager::sharedInstance().maxLimit(), 0);
  EXPECT_EQ(VTContactManager::sharedInstance().limitTips(), "最多两人");
  for (long row : {0, 1, 2}) tapRow(*picker(), row);
  EXPECT_EQ(chosen().size(), 3u);
  // Three people are chosen at this point, yet a cancel drops them and the answer is an empty
  // list, still marked as success.
  picker()->cancel();
  sandbox.advance(0.1);
  ASSERT_TRUE(waitForAnswers(*vc, 3));
  EXPECT_EQ(answers(*vc)[2], (Value{"ok", {{"code", 0}, {"message", "success"}, {"data", Value::array()}}}));
  settle();
  EXPECT_EQ(answers(*vc).size(), 3u) << "answered once";
}

// A confirm from the list of the chosen ("已选择联系人") over the picker closes both: the bar lies
// above every screen, and the picker's pick has ended, so a picker left behind could not be left.
TEST_F(ContainerPickTest, AConfirmFromTheChosenListClosesThePickerAndAnswersOnce) {
  auto vc = push();
  call(*vc, "chooseContact", "{}");
  ASSERT_TRUE(waitFor([&] { return picker() != nullptr; }));
  settle();
  tapRow(*picker(), 0);
  tapRow(*picker(), 1);
  settle();
  VTContactManager& contacts = VTContactManager::sharedInstance();
  ASSERT_TRUE(driver.tap(contacts.viewChoosedContact()));
  settle();
  // The driver's top screen is used because picker() would give null here: the chosen list lies
  // over the picker.
  auto chosen = std::dynamic_pointer_cast<ChoosedContactController>(driver.topViewController());
  ASSERT_TRUE(chosen) << "the chosen list is shown";
  EXPECT_TRUE(driver.findByText("已选择联系人"));
  confirm();
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  settle();
  EXPECT_FALSE(stack->presentedViewController()) << "the picker went with the chosen list";
  EXPECT_TRUE(driver.topViewController() == vc);
  EXPECT_FALSE(contacts.viewChoosedContact());
  EXPECT_EQ(answers(*vc)[0][1]["data"].size(), 2u);
  // Time moves on so that a delayed second answer would have come in before the count is checked
  // again.
  sandbox.advance(1);
  settle();
  EXPECT_EQ(answers(*vc).size(), 1u) << "answered once";
}

TEST_F(ContainerPickTest, ThePickerIsDrawnWholeOnTheNarrowAndTheWidePhone) {
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    // The model is set before the stack and window are built, so they are laid out for this screen
    // size from the start.
    UIScreen::mainScreen().setModel(model);
    // A tab's stack: the shell makes every stack's bar opaque.
    stack = UINavigationController::create(UIViewController::create());
    stack->navigationBar().setTranslucent(false);
    window = driver.showInWindow(stack);
    auto vc = push();
    call(*vc, "chooseContact", "{}");
    ASSERT_TRUE(waitFor([&] { return picker() != nullptr; }));
    settle();
    auto pick = picker();
    tapRow(*pick, 0);
    tapRow(*pick, 2);
    settle();
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    auto barView = VTContactManager::sharedInstance().viewChoosedContact();
    ASSERT_TRUE(barView);
    // Converting to a null view gives window coordinates. Bar and table lie in different view
    // trees, so their frames can be compared only in that shared space.
    const CGRect bar = barView->convertRectToView(barView->bounds(), nullptr);
    EXPECT_EQ(bar.size.width, width);
    EXPECT_EQ(bar.origin.y + bar.size.height, UIScreen::mainScreen().bounds().size.height) << "the chosen bar at the bottom";
    EXPECT_EQ(VTContactManager::sharedInstance().lblContact()->text(), "已选择:2人");
    const CGRect table = pick->tableView()->convertRectToView(pick->tableView()->bounds(), nullptr);
    EXPECT_LE(table.origin.y + table.size.height, bar.origin.y) << "the list stays clear of the bar";
    EXPECT_TRUE(driver.saveScreenPNG("web/contact-picker-" + std::to_string(int(width)) + ".png"));
    // Ends this pick before the next round replaces the stack; otherwise the chosen people and the
    // bar would still be there.
    pick->cancel();
    sandbox.advance(0.1);
    settle();
  }
  // The screen object is shared and TearDown does not touch it, so the model is set back here for
  // the tests that follow.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

// Sending itself is tested against a real IM server in im_tests; here IM is not signed in, so the
// dialog's send must not claim success.
TEST_F(ContainerPickTest, AShareIntoTheChatPicksOnePersonThenTheDialogSaysWhenNothingWent) {
  // A chat needs the user's own IM id. It is set here so that the send fails for want of a
  // connection and not for want of an id.
  NSUserDefaults::standardUserDefaults().setObject(Value("me"), ImManager::kImUserIdKey);
  auto lower = push();
  auto vc = push();
  vc->shareByChengfna("周报", "本周", "", "http://a.test/r");
  settle();
  auto pick = picker();
  ASSERT_TRUE(pick);
  tapRow(*pick, 2);
  settle();
  std::shared_ptr<SRAlertView> dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog);
  // The cast turns the picker into its delegate base, since the address of a base part may differ
  // from that of the whole object and the two pointers are compared.
  EXPECT_EQ(dialog->delegate().get(), static_cast<SRAlertViewDelegate*>(pick.get())) << "the picker asks, once";
  EXPECT_EQ(driver.findAllByClass<SRAlertView>().size(), 1u);
  // Row 2 is "王五", whose IM id is "im9". The tapped person is held by the manager until another is
  // picked.
  EXPECT_EQ(ImManager::sharedInstance().dic_contact()["im"]["im_user_id"], "im9");
  // "取消" closes only the dialog: the share is still there for another person of the same picker.
  ASSERT_TRUE(driver.tap(dialog->leftBtn()));
  settle();
  // It must be the same picker object as before, so the cancel neither closed it nor opened a new
  // one.
  ASSERT_EQ(picker(), pick);
  tapRow(*pick, 0);
  settle();
  // Looked up again, because the cancelled dialog is gone and the second pick opened its own.
  dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog) << "the share is still pending";
  EXPECT_EQ(ImManager::sharedInstance().dic_contact()["im"]["im_user_id"], "im7");
  EXPECT_TRUE(driver.findByText("周报"));
  ASSERT_TRUE(dialog->textView());
  dialog->textView()->setText(" 请 看 ");
  ASSERT_TRUE(driver.tapText("发送"));
  settle();
  // Both texts are checked: the failure must show, and the success must not show beside it.
  EXPECT_FALSE(driver.findByText("已发送"));
  EXPECT_TRUE(driver.findByText("发送失败"));
  EXPECT_EQ(ImManager::sharedInstance().dic_share()["topic"]["title"], "周报") << "pending until the next share";
  EXPECT_FALSE(stack->presentedViewController()) << "the picker closed";
  EXPECT_FALSE(VTContactManager::sharedInstance().selectIm());
}

TEST_F(ContainerPickTest, ChatsOpenOnTheOpenerWhenBothIdsAreKnown) {
  // Collects what the container asks for. The factory returns a plain controller, so no real chat
  // screen is needed to check the requests.
  std::vector<ImManager::ChatRequest> opened;
  ImManager::setChatScreenFactory([&](const ImManager::ChatRequest& request) {
    opened.push_back(request);
    return UIViewController::create();
  });
  auto vc = push();

  // Without the own IM id no chat opens.
  vc->openChatByImId("im7");
  sandbox.advance(0.1);
  settle();
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(driver.findByText("创建聊天不成功"));

  NSUserDefaults::standardUserDefaults().setObject(Value("me"), ImManager::kImUserIdKey);
  // The member cache supplies the chat's title. It holds "im7" but not the second id used below,
  // which still opens a chat, only without a title.
  ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(
      Value::array({{{"imUserId", "im7"}, {"name", "张三"}}})));
  vc->openChatByImId("im7");
  vc->openChatByImId("im-unknown");
  sandbox.advance(0.1);
  settle();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].title, "张三");
  EXPECT_EQ(opened[0].targetId, "im7");
  EXPECT_EQ(opened[0].chatType, 0);
  EXPECT_EQ(opened[1].title, "") << "a member missing from the cache gets an empty title";
  // The member cache is not among the things TearDown clears, so it is emptied here.
  ImManager::sharedInstance().setArrImUsers(nullptr);

  // A talk the page started: what is pending goes to the picked person, whose chat opens.
  ImManager::sharedInstance().setDic_share(Value{{"mode", "talk"}});
  // With the mode "talk" the pick leads straight to a chat, with no dialog to confirm in between,
  // unlike the share above.
  ImManager::sharedInstance().selectContact(vc);
  settle();
  ASSERT_TRUE(picker());
  tapRow(*picker(), 0);
  settle();
  // The list goes on from the two chats opened before, so this one is at index 2.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2].title, "张三");
  EXPECT_EQ(opened[2].targetId, "im7");
  EXPECT_EQ(opened[2].groupEntryType, -1);
}

}  // namespace
