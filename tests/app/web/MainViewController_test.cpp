/*
 * Drives the web page container, MainViewController, through a navigation stack against a local
 * test server, and checks what the user sees: bar buttons, bar colour, title, progress bar, error
 * page, gestures and recorded events. The fixture puts a root screen in a window and serves a few
 * small pages; a test pushes a container onto the stack, waits for its page to finish and then
 * acts on it by taps, scripts run in the page or notifications. Loading is asynchronous, so a
 * check that depends on a page has to wait for it first. The containers share one navigation bar,
 * and several tests check what a container leaves behind in it or in the event log kept in the
 * user defaults.
 */
#include "app/web/MainViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/hybrid/UserAgentUtil.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace main_view_test {

// An empty title leaves the title element out altogether, so the document has no title of its own.
// The bridge script is in the head because a test runs cfnbridge.exec in the page, and the
// paragraph is the text whose drawn size the text size test measures. `body` goes in as raw markup
// after it.
std::string page(const std::string& title, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" +
         (title.empty() ? std::string() : "<title>" + title + "</title>") +
         "<script src=\"/cfnbridge.js\"></script></head><body><p>text</p>" + body + "</body></html>";
}

// The stack starts with just the root screen, so a container pushed by a test is the second level
// unless the test puts something between them. Tests that loop over cases pop back to the root to
// return to that state.
class MainViewControllerTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // The override keeps the tests independent of the network state of the machine they run on. It
    // is static state, so TearDown clears it again.
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    root = UIViewController::create();
    root->setTitle("root");
    stack = QNNavController::create(root);
    driver.showInWindow(stack);
    for (const char* name : {"a", "b", "c", "untitled"}) {
      server.setPage(std::string("/") + name + ".html", page(std::string(name) == "untitled" ? "" : name));
    }
  }

  void TearDown() override {
    // Pages still held are let go first, while the server member is alive, so that a test which
    // stopped early leaves no request waiting for its answer.
    server.releaseHeldPages();
    Reachability::setOverride(std::nullopt);
  }

  // `configure` runs before the push, so what it sets is already in place when the container is
  // first shown. The push is settled but the load is not awaited: a caller that needs the page
  // calls waitFinished next, and one that tests the loading state looks at once.
  std::shared_ptr<MainViewController> push(const std::string& startPage,
                                           const std::function<void(MainViewController&)>& configure = {}) {
    auto vc = MainViewController::create();
    vc->setStartPage(startPage);
    vc->setHidesBottomBarWhenPushed(true);
    if (configure) configure(*vc);
    stack->pushViewController(vc, true);
    driver.settle();
    return vc;
  }

  // The page at `url` has finished loading in the container (a finish, not a start or a failure).
  static bool waitFinished(MainViewController& vc, const std::string& url) {
    // The three conditions are needed together: the success flag does not say which page finished,
    // and the address alone does not tell a finished load from one under way. The address is
    // compared exactly, so a query string must be part of `url`.
    return WebPageProbe::waitFor([&] {
      return vc.loadSuccessOnceTime() && vc.webView()->request().url == url && !vc.webView()->isLoading();
    });
  }

  // Navigates from inside the page, so the new address joins the page's own history, which the
  // back and close tests rely on. Call it once the previous page has finished, since a navigation
  // during a load may replace the history entry instead of adding one. It waits for a success; a
  // load meant to fail needs its own script and wait.
  static bool go(MainViewController& vc, const std::string& url) {
    vc.webView()->stringByEvaluatingJavaScriptFromString("location.href=" + WebPageProbe::quote(url) + ";");
    return waitFinished(vc, url);
  }

  // A container whose error view is null counts as showing no error, so this can be polled from
  // the moment of the push.
  static bool errorShown(const MainViewController& vc) { return vc.vError() && !vc.vError()->isHidden(); }

  // Titles come in bar order. An item whose custom view is no UIButton becomes "?" instead of
  // being skipped, so that an unexpected item makes the comparison fail.
  static std::vector<std::string> leftTitles(MainViewController& vc) {
    std::vector<std::string> titles;
    for (const auto& item : vc.navigationItem().leftBarButtonItems()) {
      auto button = std::dynamic_pointer_cast<UIButton>(item->customView());
      titles.push_back(button ? button->titleForState(UIControlStateNormal) : "?");
    }
    return titles;
  }

  static Value events() { return NSUserDefaults::standardUserDefaults().arrayForKey("ud_events"); }

  // The local server is destroyed on return, after url() has built the address. The address then
  // names a server that no longer listens, so the load fails at the connection and not with a
  // status from a server.
  static std::string refusedAddress() {
    WebTestServer gone;
    return gone.url("/gone.html");
  }

  // Members are destroyed in reverse order, so the fixture gives up its stack and root before the
  // server and the driver.
  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<QNNavController> stack;
};

// The button follows from the address, not from the content of the page: the feedback list gets
// the text button, status 2, while the form in the same directory and an ordinary page get the
// "more" image, status 0. Checking both before and after the finish shows that the end of the load
// does not change the first choice.
TEST_F(MainViewControllerTest, TheStartPageKindChoosesTheRightButtonFromTheFirstDisplay) {
  server.setPage("/feedback/feedback/index.html", page("list"));
  server.setPage("/feedback/feedback/feedback.html", page("form"));
  struct Case {
    std::string path;
    int status;
    std::string title;
  };
  for (const Case& c : {Case{"/feedback/feedback/index.html", 2, "反馈"},
                        Case{"/feedback/feedback/feedback.html", 0, ""}, Case{"/a.html", 0, ""}}) {
    auto vc = push(server.url(c.path));
    auto check = [&](const char* when) {
      EXPECT_EQ(vc->rightBtnStatus(), c.status) << c.path << " " << when;
      EXPECT_EQ(vc->navigationItem().rightBarButtonItem()->customView(), vc->btn_nav_Right()) << c.path;
      EXPECT_EQ(vc->btn_nav_Right()->titleForState(UIControlStateNormal), c.title) << c.path << " " << when;
      if (c.status == 0) {
        EXPECT_EQ(vc->btn_nav_Right()->imageForState(UIControlStateNormal),
                  UIImage::imageNamed("more_normal"))
            << c.path;
      } else {
        EXPECT_EQ(vc->btn_nav_Right()->imageForState(UIControlStateNormal), nullptr) << c.path;
        // The search is limited to the navigation bar, so the same word elsewhere on the screen
        // would not satisfy it.
        EXPECT_TRUE(driver.findByText("反馈", {stack->navigationBarPtr().get()})) << "shown in the bar";
      }
    };
    check("before the page finished");
    ASSERT_TRUE(waitFinished(*vc, server.url(c.path)));
    check("after the page finished");
    stack->popToRootViewControllerAnimated(false);
    driver.settle();
  }
}

// The middle screen is what tells the two ways of leaving apart. With root, middle and container
// on the stack, a plain back leaves two screens with the middle one on top, while back-to-root
// leaves one. In both cases the first tap is used up by the page's history, and only the second
// leaves the screen.
TEST_F(MainViewControllerTest, BackGoesBackInThePageThenLeavesOneLevelOrToTheRoot) {
  for (const bool backRoot : {false, true}) {
    auto middle = UIViewController::create();
    stack->pushViewController(middle, false);
    auto vc = push(server.url("/a.html"), [&](MainViewController& c) { c.setIsBackRoot(backRoot); });
    ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
    EXPECT_EQ(leftTitles(*vc), std::vector<std::string>{"返回"});
    ASSERT_TRUE(go(*vc, server.url("/b.html")));
    EXPECT_EQ(leftTitles(*vc), (std::vector<std::string>{"返回", "关闭"}));

    ASSERT_TRUE(driver.tap(vc->btn_nav_Left()));
    ASSERT_TRUE(waitFinished(*vc, server.url("/a.html"))) << "back in the page's history";
    EXPECT_EQ(stack->topViewController(), vc);
    EXPECT_EQ(leftTitles(*vc), std::vector<std::string>{"返回"});

    ASSERT_TRUE(driver.tap(vc->btn_nav_Left()));
    driver.settle();
    if (backRoot) {
      EXPECT_EQ(stack->viewControllers().size(), 1u);
    } else {
      ASSERT_EQ(stack->viewControllers().size(), 2u);
      EXPECT_EQ(stack->topViewController(), middle);
      // Only this branch still has the middle screen; without this pop the next round would start
      // one level deeper and its count would be off by one.
      stack->popToRootViewControllerAnimated(false);
      driver.settle();
    }
  }
}

// A value in the address must not reach the log, but the rest of the address should stay readable:
// "token=s3cr3t&page=1" is logged as "token=***&page=1". The capture begins before the push so
// that the first load lines are in it.
TEST_F(MainViewControllerTest, TheLoadLinesOfTheLogMaskTheAddresssTokens) {
  const std::string address = server.url("/a.html") + "?token=s3cr3t&page=1";
  testing::internal::CaptureStderr();
  auto vc = push(address);
  // The result is kept instead of asserted here, because a failed assertion would return from the
  // test with the capture of stderr still running.
  const bool finished = waitFinished(*vc, address);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finished);
  EXPECT_NE(log.find("Finished load of: "), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
  EXPECT_NE(log.find("token=***&page=1"), std::string::npos) << log;
}

// With a.html and b.html in the history, back would go to a.html; close has to leave the screen
// regardless.
TEST_F(MainViewControllerTest, CloseLeavesTheScreenWhateverTheHistory) {
  auto vc = push(server.url("/a.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  ASSERT_TRUE(go(*vc, server.url("/b.html")));
  driver.settle();  // the bar lays out its new items on the next turn
  ASSERT_TRUE(driver.tapText("关闭", {stack->navigationBarPtr().get()}));
  driver.settle();
  EXPECT_EQ(stack->topViewController(), root);
}

// The event is written when the container is destroyed. The inner scopes matter: `vc` keeps the
// container alive after the pop, and the closing brace releases it. The first scope sets no app
// code and so expects an empty log even after 30 seconds on screen.
TEST_F(MainViewControllerTest, TheStayTimeEventIsRecordedWhenTheScreenGoesOnlyWithAnAppCode) {
  {
    auto vc = push(server.url("/a.html"));
    ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
    sandbox.advance(30);
    stack->popViewControllerAnimated(true);
    driver.settle();
  }
  EXPECT_TRUE(events().empty()) << events().dump();

  // Read before the push and compared exactly with the container's start time, which works because
  // the sandbox clock moves when the test advances it. The 42 seconds below then give an end time
  // 42000 milliseconds later.
  const std::int64_t opened = NSDate::millisecondsSince1970(sandbox.now());
  {
    auto vc = push(server.url("/b.html"), [](MainViewController& c) { c.setApp_code("3001"); });
    ASSERT_TRUE(waitFinished(*vc, server.url("/b.html")));
    EXPECT_EQ(vc->start_time(), opened);
    sandbox.advance(42);
    stack->popViewControllerAnimated(true);
    driver.settle();
    EXPECT_TRUE(events().empty()) << "recorded when the screen is destroyed, not when it leaves";
  }
  const Value log = events();
  ASSERT_EQ(log.size(), 1u) << log.dump();
  EXPECT_EQ(log[0]["event_id"], "20000_02_03_3001");
  EXPECT_EQ(log[0]["event_type"], 1);
  EXPECT_EQ(log[0]["start_time"], opened);
  EXPECT_EQ(log[0]["end_time"], opened + 42000);
  EXPECT_FALSE(log[0].contains("event_value"));

  // One made for an app and dropped before it was ever shown stayed nowhere.
  {
    auto unshown = MainViewController::create();
    unshown->setApp_code("3002");
  }
  // The count stays at one: an app code alone is not enough, the container must also have been
  // shown.
  EXPECT_EQ(events().size(), 1u) << events().dump();
}

TEST_F(MainViewControllerTest, ACustomRightButtonAnswersEveryTapAndSurvivesPageLoads) {
  auto vc = push(server.url("/a.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  // The page asks for the button; its queued command is taken here, as the bridge would hand it over.
  const std::string batch = vc->webView()->stringByEvaluatingJavaScriptFromString(
      "window.taps=0;cfnbridge.exec(function(){taps++;},null,'vantrelplugin','setHeadViewRight',"
      "[{isShow:true,text:'完成'}]);cfnbridge.nativeComm.fetchMessages();");
  // The script's exec call puts its command in the page's queue, and fetchMessages returns the
  // queue as a JSON array, whose first element is parsed here. The command carries the callback
  // that each tap answers.
  const auto command = BridgeCommand::commandFromJson(Value::parse(batch).at(0));
  ASSERT_TRUE(command);
  vc->setCmd_right_button(command);
  vc->setRightBtnCustom("完成");
  EXPECT_EQ(vc->rightBtnStatus(), 1);
  EXPECT_EQ(vc->btn_nav_Right()->imageForState(UIControlStateNormal), nullptr);

  driver.settle();
  ASSERT_TRUE(driver.tapText("完成", {stack->navigationBarPtr().get()}));
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "taps", "1"));
  // The second tap shows that answering does not use up the callback: the page's counter goes from
  // 1 to 2 with the one command.
  ASSERT_TRUE(driver.tapText("完成", {stack->navigationBarPtr().get()}));
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "taps", "2")) << "the callback is kept";

  server.setPage("/feedback/feedback/index.html", page("list"));
  // This address would choose status 2 by itself, so it proves that a finished load leaves a
  // custom button alone.
  ASSERT_TRUE(go(*vc, server.url("/feedback/feedback/index.html")));
  EXPECT_EQ(vc->rightBtnStatus(), 1);
  EXPECT_EQ(vc->btn_nav_Right()->titleForState(UIControlStateNormal), "完成");

  // Without a custom button each load chooses again.
  vc->setRightBtnFeedback();
  // Replacing the custom button with the feedback one ends that protection: b.html now brings back
  // status 0, and the feedback list then gives 2.
  ASSERT_TRUE(go(*vc, server.url("/b.html")));
  EXPECT_EQ(vc->rightBtnStatus(), 0);
  EXPECT_EQ(vc->btn_nav_Right()->titleForState(UIControlStateNormal), "");
  ASSERT_TRUE(go(*vc, server.url("/feedback/feedback/index.html")));
  EXPECT_EQ(vc->rightBtnStatus(), 2);
  EXPECT_EQ(vc->btn_nav_Right()->titleForState(UIControlStateNormal), "反馈");
}

// Six digits are an opaque colour. Eight digits start with the alpha: "80ff0000" is red with alpha
// 0x80, that is 128 / 255, about 0.5. White counts as no colour of its own, and a word or a
// five-digit value is ignored. An ignored value is still stored as given, but the bar, the buttons
// and the status bar keep their default look.
TEST_F(MainViewControllerTest, TheBarColourOfTheAddressAppliesOnlyForAValidColourOtherThanWhite) {
  struct Case {
    std::string param;
    std::optional<UIColor> bar;  // none: the bar keeps its colour
    double alpha;
  };
  for (const Case& c :
       {Case{"ff0000", UIColor::colorWithRed(1, 0, 0, 1), 1.0}, Case{"FFFFFF", std::nullopt, 1.0},
        Case{"80ff0000", UIColor::colorWithRed(1, 0, 0, 128 / 255.0), 128 / 255.0},
        Case{"red", std::nullopt, 1.0}, Case{"fff00", std::nullopt, 1.0}}) {
    UINavigationBar& bar = stack->navigationBar();
    // Read anew in each round, before the push, because it is the colour expected to remain when
    // the address brings none.
    const UIColor before = bar.barTintColor();
    const bool custom = c.bar.has_value();
    const std::string url = server.url("/a.html?x=1&cfn_nav_bgcolor=" + c.param);
    auto vc = push(url);
    ASSERT_TRUE(waitFinished(*vc, url));
    EXPECT_EQ(vc->str_nav_rgb(), c.param) << "kept whatever it holds";
    EXPECT_EQ(vc->isCustomNavBg(), custom) << c.param;
    EXPECT_EQ(bar.barTintColor(), c.bar.value_or(before)) << c.param;
    EXPECT_NEAR(bar.alpha(), c.alpha, 1e-9) << c.param;
    // Comparing the equality with `custom` tests both directions: white titles with a colour
    // applied, and anything but white without one. The left button's title and image are checked
    // in the same way.
    EXPECT_EQ(bar.titleTextAttributes().foregroundColor == UIColor::whiteColor(), custom) << c.param;
    EXPECT_EQ(vc->btn_nav_Left()->titleColorForState(UIControlStateNormal) == UIColor::whiteColor(), custom)
        << c.param;
    EXPECT_EQ(
        vc->btn_nav_Left()->imageForState(UIControlStateNormal) == UIImage::imageNamed("btn_back_white1"),
        custom);
    EXPECT_EQ(vc->btn_nav_Right()->imageForState(UIControlStateNormal),
              UIImage::imageNamed(custom ? "more_pressed" : "more_normal"))
        << c.param;
    EXPECT_EQ(vc->preferredStatusBarStyle(), custom ? UIStatusBarStyleLightContent : UIStatusBarStyleDefault);
    EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(),
              custom ? UIStatusBarStyleLightContent : UIStatusBarStyleDefault)
        << c.param;

    // A later page without the parameter keeps the colour.
    ASSERT_TRUE(go(*vc, server.url("/b.html")));
    EXPECT_EQ(vc->str_nav_rgb(), c.param);
    EXPECT_EQ(vc->isCustomNavBg(), custom);
    stack->popToRootViewControllerAnimated(false);
    driver.settle();
  }
}

// The container does not work out what lies below it; whoever pushes it says so through
// setPreViewNavigationBarHidden and setPreViewNavigationCustom. The first half expects the default
// white bar back, hidden again, and the second a blue bar left untouched.
TEST_F(MainViewControllerTest, LeavingRestoresTheBarOfTheScreenBelow) {
  UINavigationBar& bar = stack->navigationBar();
  // A plain screen whose bar was hidden: white, black titles, opaque and hidden again.
  stack->setNavigationBarHidden(true);
  const std::string url = server.url("/a.html?cfn_nav_bgcolor=80ff0000");
  auto vc = push(url, [](MainViewController& c) { c.setPreViewNavigationBarHidden(true); });
  ASSERT_TRUE(waitFinished(*vc, url));
  EXPECT_FALSE(stack->isNavigationBarHidden());
  // The progress view sits in the bar that all screens of the stack share, so it has to be taken
  // out on leaving or it would stay over the screen below.
  EXPECT_EQ(vc->progressView()->superview().get(), &bar);
  stack->popViewControllerAnimated(true);
  driver.settle();
  EXPECT_TRUE(stack->isNavigationBarHidden());
  EXPECT_EQ(bar.barTintColor(), UIColor::whiteColor());
  EXPECT_EQ(bar.titleTextAttributes().foregroundColor, UIColor::blackColor());
  EXPECT_EQ(bar.alpha(), 1.0);
  EXPECT_EQ(vc->progressView()->superview(), nullptr);
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleDefault);

  // Over a screen with a coloured bar of its own the colour is left to that screen.
  stack->setNavigationBarHidden(false);
  const UIColor blue = UIColor::colorWithRed(0, 0, 1, 1);
  // Set before the push, so the container already finds a coloured bar when it appears.
  bar.setBarTintColor(blue);
  auto over = push(server.url("/b.html"), [](MainViewController& c) { c.setPreViewNavigationCustom(true); });
  ASSERT_TRUE(waitFinished(*over, server.url("/b.html")));
  stack->popViewControllerAnimated(true);
  driver.settle();
  EXPECT_EQ(bar.barTintColor(), blue);
  EXPECT_FALSE(stack->isNavigationBarHidden());
}

// The bridge announces its commands by navigating to the gap scheme or to a fragment that starts
// with an encoded control character. The container has to refuse these and leave webLocation
// alone. The delegate method is called directly here, so that the return value can be checked too.
TEST_F(MainViewControllerTest, TheBridgeSignalNeverBecomesTheLocation) {
  auto vc = push(server.url("/a.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  NSURLRequest signal;
  for (const std::string& address :
       std::vector<std::string>{"gap://ready", server.url("/a.html#%01"), server.url("/a.html#%02%5B%5D")}) {
    signal.url = address;
    EXPECT_FALSE(vc->webViewShouldStartLoad(*vc->webView(), signal, UIWebViewNavigationType::Other))
        << address;
    EXPECT_EQ(vc->webLocation(), server.url("/a.html")) << address;
  }
  // A frame the page opens is a request like any other.
  vc->webView()->stringByEvaluatingJavaScriptFromString(
      "var f=document.createElement('iframe');f.src='/c.html';document.body.appendChild(f);");
  EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->webLocation() == server.url("/c.html"); }));
}

// A title set beforehand stays when the first page has none, and webTitle is empty as no page has
// given one. After "a" was shown, an untitled page changes neither the bar nor webTitle.
TEST_F(MainViewControllerTest, AnEmptyDocumentTitleKeepsTheTitleShown) {
  auto vc = push(server.url("/untitled.html"), [](MainViewController& c) { c.setTitle("通知"); });
  ASSERT_TRUE(waitFinished(*vc, server.url("/untitled.html")));
  EXPECT_EQ(stack->navigationBar().displayedTitle(), "通知");
  EXPECT_EQ(vc->webTitle(), "");
  ASSERT_TRUE(go(*vc, server.url("/a.html")));
  EXPECT_EQ(stack->navigationBar().displayedTitle(), "a");
  ASSERT_TRUE(go(*vc, server.url("/untitled.html")));
  EXPECT_EQ(stack->navigationBar().displayedTitle(), "a");
  EXPECT_EQ(vc->webTitle(), "a");
}

// The two gestures exclude each other: without page history the stack's swipe may begin and the
// page's pan is off, and with history it is the other way round. The state has to follow each
// navigation, in both directions.
TEST_F(MainViewControllerTest, PanBackFollowsThePageHistoryAndTheStackSwipeTheFirstPage) {
  auto vc = push(server.url("/a.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  EXPECT_FALSE(vc->webView()->panBackEnabled());
  EXPECT_TRUE(stack->interactivePopGestureCanBegin());

  ASSERT_TRUE(go(*vc, server.url("/b.html")));
  EXPECT_TRUE(vc->webView()->panBackEnabled());
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());

  // A screen shown over the page and taken away again leaves the swipe to the page: it goes back in
  // the page's history, not away from the page.
  stack->pushViewController(UIViewController::create(), true);
  driver.settle();
  stack->popViewControllerAnimated(true);
  driver.settle();
  ASSERT_EQ(stack->topViewController(), vc);
  EXPECT_FALSE(stack->interactivePopGestureCanBegin());
  // The drag starts 4 points from the left edge and crosses most of the screen. Had the stack's
  // swipe been switched on again when the screen above was popped, this would take the container
  // away.
  TouchDriver::panAt(*driver.keyWindow(), {4, 300}, {260, 300});
  driver.settle();
  EXPECT_EQ(stack->topViewController(), vc);

  ASSERT_TRUE(vc->webView()->panBack());
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  EXPECT_FALSE(vc->webView()->panBackEnabled());
  EXPECT_TRUE(stack->interactivePopGestureCanBegin());
}

// Without history the error page offers back alone; with a page behind it close appears as well.
// Since the failed address never finishes, both halves wait for the error view and not for a
// finish.
TEST_F(MainViewControllerTest, AFailedLoadShowsTheErrorPageWithCloseWhenThereIsHistory) {
  const std::string refused = refusedAddress();
  auto first = push(refused);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return errorShown(*first); }));
  EXPECT_EQ(leftTitles(*first), std::vector<std::string>{"返回"});
  EXPECT_TRUE(first->progressView()->isHidden());
  for (const char* text : {"可能原因：", "网络信号弱", "找不到请求页面", "点击刷新"}) {
    EXPECT_TRUE(driver.findByText(text)) << text;
  }
  const CGFloat width = first->view()->bounds().size.width;
  const auto refresh = driver.findByText("点击刷新");
  // Positions depend on the width of the view: at 375 points the refresh button starts at (375 -
  // 170) / 2 = 102.5 and the texts at 375 - 270 = 105.
  EXPECT_EQ(refresh->frame(), CGRectMake((width - 170) / 2, 390, 170, 32));
  EXPECT_EQ(driver.findByText("可能原因：")->frame(), CGRectMake(width - 270, 280, 200, 20));
  EXPECT_EQ(driver.findByText("找不到请求页面")->frame(), CGRectMake(width - 270, 320, 200, 20));
  stack->popViewControllerAnimated(false);
  driver.settle();
  first.reset();

  auto vc = push(server.url("/a.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  ASSERT_TRUE(go(*vc, server.url("/b.html")));
  EXPECT_FALSE(errorShown(*vc));
  vc->webView()->stringByEvaluatingJavaScriptFromString("location.href=" + WebPageProbe::quote(refused) +
                                                        ";");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return errorShown(*vc); }));
  EXPECT_EQ(leftTitles(*vc), (std::vector<std::string>{"返回", "关闭"}));
  // A new load hides it again.
  ASSERT_TRUE(go(*vc, server.url("/c.html")));
  EXPECT_FALSE(errorShown(*vc));
}

// Only a load that fails shows the error page: a page the server answers with an error status is a
// page the server chose to send (a light app's own "not found" page), and it is shown as it came.
TEST_F(MainViewControllerTest, APageAnsweredWithAnErrorStatusIsShownNotTheErrorPage) {
  // The status of 404 is sent together with a complete document, so the load itself succeeds and
  // waitFinished returns as for any other page.
  server.setPage("/gone.html", page("已下线"), 404);
  auto vc = push(server.url("/gone.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/gone.html")));
  EXPECT_EQ(vc->webView()->responseStatusCode(), 404);
  EXPECT_FALSE(errorShown(*vc));
  EXPECT_EQ(vc->title(), "已下线");
  EXPECT_TRUE(vc->progressView()->isHidden());
}

// The bar at the foot of the navigation bar, visible, filled at least to `least`.
bool progressShown(MainViewController& vc, UINavigationBar& bar, float least) {
  const auto& progress = vc.progressView();
  return progress->superview().get() == &bar && UIDriver::isVisible(*progress) && progress->progress() >= least;
}

TEST_F(MainViewControllerTest, TheProgressBarShowsFromTheTapWhileTheFirstPageLoads) {
  server.setHeldPage("/held.html", page("held"));
  stack->navigationBar().setTranslucent(false);  // as the shell makes every stack's bar
  // Another page holds the user-agent turn: the engine has not been asked for this load yet, as
  // while a page's process is still starting.
  std::int64_t other = UserAgentUtil::acquireLock([](std::int64_t) {});
  auto vc = push(server.url("/held.html"));
  UINavigationBar& bar = stack->navigationBar();
  // The container must wait for the user-agent turn before it loads, so with the turn taken the
  // server has seen no request although the bar already shows progress.
  EXPECT_TRUE(server.requestsFor("/held.html").empty());
  EXPECT_TRUE(progressShown(*vc, bar, 0.05f)) << "nothing shows until the engine starts the load";

  // Handing back the turn lets the waiting container go on, and the held page then keeps the load
  // open for the next checks.
  UserAgentUtil::releaseLock(&other);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return server.requestsFor("/held.html").size() == 1; }));
  // The server may see the request before the start of the load has been reported to the view, so
  // the pending work is run before looking at the bar.
  RunLoop::runUntilIdle();
  EXPECT_TRUE(progressShown(*vc, bar, 0.05f));
  EXPECT_TRUE(driver.saveScreenPNG("web/first-page-progress.png"));
  server.releaseHeldPages();
  ASSERT_TRUE(waitFinished(*vc, server.url("/held.html")));
  EXPECT_TRUE(vc->progressView()->isHidden());
}

TEST_F(MainViewControllerTest, TheProgressBarFollowsTheLoadWhileAPictureIsStillOnItsWay) {
  server.setPage("/picture.html", page("picture", "<img src=\"/held.png\">"));
  // The empty body is enough, because the request only has to stay open until it is released; the
  // picture is never looked at.
  server.setHeldPage("/held.png", "");
  auto vc = push(server.url("/picture.html"));
  UINavigationBar& bar = stack->navigationBar();
  // The document is in and drawn; the picture holds the load open, and the bar says how far it got.
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return server.requestsFor("/held.png").size() == 1; }));
  EXPECT_TRUE(WebPageProbe::waitFor([&] { return progressShown(*vc, bar, 0.3f); }))
      << "stuck at " << vc->progressView()->progress();
  // The document has arrived, but a load counts as successful only once its subresources are done
  // too, so the flag is still off and the bar is below full.
  EXPECT_FALSE(vc->loadSuccessOnceTime());
  const float during = vc->progressView()->progress();
  EXPECT_LT(during, 1.0f);
  server.releaseHeldPages();
  ASSERT_TRUE(waitFinished(*vc, server.url("/picture.html")));
  EXPECT_TRUE(vc->progressView()->isHidden());
}

TEST_F(MainViewControllerTest, RefreshAfterAFailedFirstLoadAsksForTheAddressAgainUnlessOffline) {
  server.setHeldPage("/slow.html", page("slow"));
  auto vc = push(server.url("/slow.html"));
  // The view's time-out runs for a load it was told had started; the server may see the request
  // before the engine's word of the start reaches the view.
  ASSERT_TRUE(WebPageProbe::waitFor([&] {
    return server.requestsFor("/slow.html").size() == 1 && vc->webView()->isLoading() && !vc->progressView()->isHidden();
  }));
  sandbox.advance(20);  // the first request's time-out
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return errorShown(*vc); }));
  // The second request for this address must be answered, and nothing is released after this
  // point.
  server.releaseHeldPages();

  Reachability::setOverride(Reachability::Status::NotReachable);
  ASSERT_TRUE(driver.tapText("点击刷新"));
  // Gives a request that was wrongly started the chance to go out before the count is taken.
  RunLoop::runUntilIdle();
  EXPECT_TRUE(errorShown(*vc));
  EXPECT_TRUE(vc->progressView()->isHidden());
  EXPECT_EQ(server.requestsFor("/slow.html").size(), 1u) << "nothing is sent offline";

  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  ASSERT_TRUE(driver.tapText("点击刷新"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/slow.html")));
  EXPECT_FALSE(errorShown(*vc));
  // In order of arrival: the container's own first load, which carries the `code` header, and the
  // refresh, which carries neither `code` nor `corpid`. The offline tap adds no entry.
  const auto requests = server.requestsFor("/slow.html");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].hasHeader("code"));
  EXPECT_FALSE(requests[1].hasHeader("code")) << "a plain request";
  EXPECT_FALSE(requests[1].hasHeader("corpid"));
}

// The marker is a variable of the loaded document, so its type turns to "undefined" only when the
// document has really been replaced. The frame was added by script and is not in the served page,
// so the reload of a.html must not ask for c.html again.
TEST_F(MainViewControllerTest, RefreshAfterAFinishedPageReloadsTheCurrentPage) {
  auto vc = push(server.url("/a.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  // A frame's request becomes the location, but the page shown is what refresh reloads.
  vc->webView()->stringByEvaluatingJavaScriptFromString(
      "var f=document.createElement('iframe');f.src='/c.html';document.body.appendChild(f);window.marker=1;");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return server.requestsFor("/c.html").size() == 1; }));
  ASSERT_EQ(vc->webLocation(), server.url("/c.html"));
  // Drops the frame's earlier request, so that the last check counts only what the refresh sends.
  server.clearRequests();
  vc->refresh_click();
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "typeof window.marker", "undefined"));
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "location.pathname"), "/a.html");
  EXPECT_TRUE(server.requestsFor("/c.html").empty());
}

// The stored number picks a percentage: 1 gives 89, 2 gives 100, 3 gives 112, 4 gives 125 and 5
// gives 140. Zero is treated like 1, 9 like 5, and -2 gives 100. The string "4" works like the
// number, and a null value leaves the page without any adjustment.
TEST_F(MainViewControllerTest, TheStoredTextSizeIsAppliedToEveryFinishedPage) {
  struct Case {
    Value stored;
    int percentage;  // 0: nothing applied
  };
  const std::vector<Case> cases{{Value(), 0},     {Value(3), 112},   {Value(1), 89},
                                {Value(0), 89},   {Value(5), 140},   {Value(9), 140},
                                {Value(-2), 100}, {Value("4"), 125}, {Value(2), 100}};
  auto vc = push(server.url("/a.html"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  int n = 0;
  for (const Case& c : cases) {
    NSUserDefaults::standardUserDefaults().setObject(c.stored, kHtmlFontSize);
    // A new address for each case, so that waitFinished cannot be satisfied by the page of the
    // case before.
    const std::string path = "/size" + std::to_string(++n) + ".html";
    server.setPage(path, page("size"));
    ASSERT_TRUE(go(*vc, server.url(path)));
    UIWebView& web = *vc->webView();
    EXPECT_EQ(WebPageProbe::read(web, "document.body.style.webkitTextSizeAdjust || ''"),
              c.percentage ? std::to_string(c.percentage) + "%" : "")
        << c.stored.dump();
    // The page's 16-pixel text is drawn at that share of its size.
    const double drawn = std::stod(
        WebPageProbe::read(web, "parseFloat(getComputedStyle(document.querySelector('p')).fontSize)"));
    // For the stored 3 this is 16 * 112 / 100 = 17.92 pixels. It shows that the engine really
    // draws at that size and does not just keep the style value.
    EXPECT_NEAR(drawn, 16.0 * (c.percentage ? c.percentage : 100) / 100, 0.01) << c.stored.dump();
  }
}

// Two effects of a turn are kept apart: the bar colour is applied again whenever the device turns,
// but the pop-up closes only when the interface orientation has changed as well.
TEST_F(MainViewControllerTest, TurningTheInterfaceClosesThePopUpAndATurnItDoesNotFollowKeepsIt) {
  auto vc = push(server.url("/a.html?cfn_nav_bgcolor=00ff00"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html?cfn_nav_bgcolor=00ff00")));
  auto sheet = UIView::create(CGRectMake(0, 0, 375, 200));
  UIViewController_MJPopupViewController::presentPopupView(*vc, sheet);
  driver.settle();
  // Something else turned the bar white meanwhile: each turn applies the page's colour again.
  stack->navigationBar().setBarTintColor(UIColor::whiteColor());

  UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);  // landscape not allowed
  driver.settle();
  EXPECT_NE(sheet->superview(), nullptr);
  EXPECT_EQ(vc->current_ot(), UIInterfaceOrientationPortrait);
  EXPECT_EQ(stack->navigationBar().barTintColor(), UIColor::colorWithRed(0, 1, 0, 1));

  // The interface orientation is changed first, and the device turn after it makes the container
  // look. The device is then upside down while current_ot becomes landscape right, so the value
  // comes from the status bar and not from the device.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortraitUpsideDown);
  driver.settle();
  EXPECT_EQ(vc->current_ot(), UIInterfaceOrientationLandscapeRight);
  EXPECT_EQ(sheet->superview(), nullptr);
}

// Both containers stay on the stack, so the lower one observes as well: a screenshot gives two
// events, the lower container's first. Returning to the foreground is checked on the container on
// top.
TEST_F(MainViewControllerTest, ObserversRecordScreenshotsFollowTheForegroundAndReloadOtherContainers) {
  const std::string red = server.url("/a.html?cfn_nav_bgcolor=ff0000");
  auto first = push(red);
  ASSERT_TRUE(waitFinished(*first, red));
  auto second = push(server.url("/b.html"));
  ASSERT_TRUE(waitFinished(*second, server.url("/b.html")));

  UIApplication::sharedApplication().userDidTakeScreenshot();
  const Value log = events();
  ASSERT_EQ(log.size(), 2u) << "one per open container";
  EXPECT_EQ(log[0]["event_value"], (Value{{"url", red}, {"title", "a"}}));
  EXPECT_EQ(log[1]["event_id"], "20000_06_01");
  EXPECT_EQ(log[1]["event_type"], 0);
  EXPECT_EQ(log[1]["event_value"], (Value{{"url", server.url("/b.html")}, {"title", "b"}}));

  EXPECT_TRUE(second->isForeground());
  UIApplication::sharedApplication().enterBackground();
  EXPECT_FALSE(first->isForeground());
  EXPECT_FALSE(second->isForeground());
  UIApplication::sharedApplication().enterForeground();
  EXPECT_TRUE(second->isForeground());
  RunLoop::runUntilIdle();

  // The container that reported the change keeps its page; the others reload theirs.
  first->webView()->stringByEvaluatingJavaScriptFromString("window.marker=1;");
  second->webView()->stringByEvaluatingJavaScriptFromString("window.marker=1;");
  server.clearRequests();
  // The sender passed with the notification is how a container recognises its own report. `second`
  // therefore keeps its marker and sends no request, while `first` loads its page again.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyBusinessChanged, second.get());
  ASSERT_TRUE(WebPageProbe::waitForValue(*first->webView(), "typeof window.marker", "undefined"));
  // Waits until the lower page has finished, because that is the moment at which its red could
  // wrongly reach the shared bar.
  ASSERT_TRUE(waitFinished(*first, red));
  EXPECT_EQ(WebPageProbe::read(*second->webView(), "window.marker"), "1");
  EXPECT_TRUE(server.requestsFor("/b.html").empty());
  // The page below loaded again, but the bar shows the screen on top.
  EXPECT_EQ(stack->navigationBar().barTintColor(), UIColor::whiteColor());
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyleDefault);
}

}  // namespace main_view_test
}  // namespace
