/*
 * Runs the download screen against a local web server and checks its title, web view frame, failed
 * and missing addresses, and the way back. The fixture points the global host at that server, and
 * open() builds a navigation stack, starts the load and slips a counting delegate between the web
 * view and the screen. Tests then wait on the counters or the title, because loads end on later
 * turns of the loop.
 */
#include "app/scan/VantrelWebViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/core/BmrHost.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

constexpr const char* kJumpPath = "/bmrdownload/jump.html";

// Counts the loads' ends for the test and passes every call on to the screen, which stays the
// one that answers them.
class CountingForwarder final : public UIWebViewDelegate {
 public:
  explicit CountingForwarder(std::weak_ptr<UIWebViewDelegate> screen) : screen_(std::move(screen)) {}
  int finished = 0;
  int failed = 0;

  void webViewDidStartLoad(UIWebView& webView) override {
    if (auto screen = screen_.lock()) screen->webViewDidStartLoad(webView);
  }
  void webViewDidFinishLoad(UIWebView& webView) override {
    ++finished;
    if (auto screen = screen_.lock()) screen->webViewDidFinishLoad(webView);
  }
  void webViewDidFailLoad(UIWebView& webView, const NSError& error) override {
    ++failed;
    if (auto screen = screen_.lock()) screen->webViewDidFailLoad(webView, error);
  }

 private:
  // Weak, because the fixture keeps the forwarder as a member and a strong pointer here would keep
  // the screen alive with it. Once the screen is gone, calls are still counted but go no further.
  std::weak_ptr<UIWebViewDelegate> screen_;
};

// The download page pushed two screens deep, as the scanner opens it from the messages tab.
class DownloadPageScreen : public AppSandboxTest {
 protected:
  void SetUp() override {
    // The host is global state, so the old value is saved before it is replaced and TearDown puts
    // it back for later tests.
    previousHost = Bmr_Host();
    setBmr_Host(server.url(""));
  }
  void TearDown() override { setBmr_Host(previousHost); }

  std::shared_ptr<VantrelWebViewController> open(const std::string& url) {
    root = UIViewController::create();
    navigation = UINavigationController::create(root);
    driver.showInWindow(navigation);
    // This blank middle controller makes the stack three deep, so going back one level and going
    // back to the root give different results.
    navigation->pushViewController(UIViewController::create(), false);
    auto screen = VantrelWebViewController::create();
    screen->setStrUrl(url);
    screen->view();  // the load starts here; its signals come on later turns of the loop
    forwarder = std::make_shared<CountingForwarder>(screen);
    // Must follow view() and come before the loop turns again. A load that ended earlier would
    // reach the screen uncounted, and waits on the counters would fail.
    screen->webView()->setDelegate(forwarder);
    navigation->pushViewController(screen, true);
    driver.settle();
    return screen;
  }

  // Gives nullopt when the title view is absent or not a label. A label with empty text still
  // yields a value, so EXPECT_FALSE on the result demands that there be no label at all.
  static std::optional<std::string> shownTitle(VantrelWebViewController& screen) {
    auto label = std::dynamic_pointer_cast<UILabel>(screen.navigationItem().titleView());
    if (!label) return std::nullopt;
    return label->text();
  }

  std::string jumpPage() const { return Bmr_Host() + kJumpPath; }

  // Members are destroyed in reverse order, so the fixture drops its forwarder and controllers
  // first, then the driver, and the server last.
  WebTestServer server;
  UIDriver driver;
  std::string previousHost;
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<CountingForwarder> forwarder;
};

TEST_F(DownloadPageScreen, LoadsTheTenantsJumpPageAndTakesItsTitle) {
  server.setPage(kJumpPath,
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>下载成范</title></head>"
                 "<body>download</body></html>");
  auto screen = open(jumpPage());
  ASSERT_TRUE(screen->webView());
  EXPECT_FALSE(shownTitle(*screen)) << "no title before the page has finished";
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return shownTitle(*screen).has_value(); }));
  EXPECT_EQ(shownTitle(*screen), "下载成范");
  EXPECT_EQ(server.requestsFor(kJumpPath).size(), 1u);

  const CGSize size = UIScreen::mainScreen().bounds().size;
  const CGRect frame = screen->webView()->frame();
  EXPECT_EQ(frame.origin.x, 0);
  EXPECT_EQ(frame.origin.y, 0);
  EXPECT_EQ(frame.size.width, size.width);
  // On a screen 568 points high, the expected height is 504.
  EXPECT_EQ(frame.size.height, size.height - 64);
  EXPECT_EQ(screen->webView()->superview(), screen->view());
}

TEST_F(DownloadPageScreen, AnUntitledPageLeavesNoTitleAndALaterTitledOneSetsIt) {
  server.setPage(kJumpPath,
                 "<!DOCTYPE html><html><head><title></title></head>"
                 "<body><a id=next href=\"/bmrdownload/app.html\">app</a></body></html>");
  server.setPage("/bmrdownload/app.html",
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>成范 安装</title></head><body></body></html>");
  auto screen = open(jumpPage());
  auto webView = screen->webView();
  // There is no title to wait for here, so the test waits for the finish count, then settles to
  // give a wrong title time to appear.
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return forwarder->finished == 1; }));
  driver.settle();
  EXPECT_FALSE(shownTitle(*screen));

  webView->stringByEvaluatingJavaScriptFromString("document.getElementById('next').click()");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return shownTitle(*screen).has_value(); }));
  EXPECT_EQ(shownTitle(*screen), "成范 安装");
}

TEST_F(DownloadPageScreen, AFailedLoadShowsNothingParticular) {
  std::string deadHost;
  {
    WebTestServer gone;
    deadHost = gone.url("");
  }
  auto screen = open(deadHost + kJumpPath);
  auto webView = screen->webView();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return forwarder->failed == 1; }));
  driver.settle();
  EXPECT_EQ(forwarder->finished, 0);
  EXPECT_FALSE(shownTitle(*screen)) << "the title stays empty";
  EXPECT_FALSE(driver.frontAlert()) << "no alert";
  EXPECT_EQ(navigation->topViewController(), screen);
}

TEST_F(DownloadPageScreen, NoAddressLoadsNothing) {
  for (const std::string& url : {std::string(), std::string("http://bad host/jump html")}) {
    SCOPED_TRACE(url);
    // The server is shared by both rounds, so its request log is cleared. The counters need no
    // reset, since open() makes a new forwarder each time.
    server.clearRequests();
    auto screen = open(url);
    driver.settle();
    EXPECT_EQ(screen->webView()->request().url, "");
    EXPECT_FALSE(screen->webView()->isLoading());
    EXPECT_EQ(forwarder->finished + forwarder->failed, 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(shownTitle(*screen));
  }
}

TEST_F(DownloadPageScreen, BackReturnsToTheRootOfTheStack) {
  server.setPage(kJumpPath, "<title>下载</title>");
  auto screen = open(jumpPage());
  ASSERT_EQ(navigation->viewControllers().size(), 3u);
  ASSERT_TRUE(driver.tapText("返回"));
  // One tap must remove two controllers, taking the stack from 3 to 1. An ordinary single pop
  // would leave 2, with the blank controller on top.
  EXPECT_EQ(navigation->topViewController(), root);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

}  // namespace
