// The web screens as a person sees them at the narrow and the wide phone, on a stack whose bar is
// opaque as the application's stacks are: the page starts below the bar and reaches the bottom, and
// the bar's items are drawn whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/scan/VantrelWebViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

std::string page(const std::string& title) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"margin:0\"><p "
         "style=\"margin:0;background:#e33\">第一行</p></body></html>";
}

class WebScreensLayout : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.setPage("/a.html", page("首页"));
    server.setPage("/b.html", page("详情"));
    server.setPage("/bmrdownload/jump.html", page("下载澄帆"));
  }
  void TearDown() override {
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    Reachability::setOverride(std::nullopt);
  }

  // A tab's stack: the shell makes every stack's bar opaque.
  std::shared_ptr<UINavigationController> stack() {
    auto navigation = UINavigationController::create(UIViewController::create());
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    return navigation;
  }

  static CGRect inWindow(const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); }

  WebTestServer server;
  UIDriver driver;
};

TEST_F(WebScreensLayout, ALightAppWithHistoryShowsBackAndCloseWholeAndItsPageBelowTheBar) {
  for (auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGRect screen = UIScreen::mainScreen().bounds();
    SCOPED_TRACE(screen.size.width);
    auto navigation = stack();
    auto vc = MainViewController::create();
    vc->setStartPage(server.url("/a.html"));
    navigation->pushViewController(vc, false);
    driver.settle();
    ASSERT_TRUE(
        WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    vc->webView()->stringByEvaluatingJavaScriptFromString(
        "location.href=" + WebPageProbe::quote(server.url("/b.html")) + ";");
    ASSERT_TRUE(WebPageProbe::waitFor([&] {
      return vc->webView()->request().url == server.url("/b.html") && !vc->webView()->isLoading();
    }));
    driver.settle();

    // The page starts where the bar ends and reaches the bottom of the screen.
    EXPECT_EQ(inWindow(*vc->webView()), CGRectMake(0, 64, screen.size.width, screen.size.height - 64));
    const auto& left = vc->navigationItem().leftBarButtonItems();
    ASSERT_EQ(left.size(), 2u);
    auto close = std::dynamic_pointer_cast<UIButton>(left[1]->customView());
    ASSERT_TRUE(close);
    EXPECT_EQ(close->titleForState(UIControlStateNormal), "关闭");
    EXPECT_EQ(close->frame().size, CGSizeMake(30, 44));
    EXPECT_EQ(close->titleEdgeInsets().left, -20);
    const CGFloat needed = close->titleLabel()->sizeThatFits({1000, 1000}).width;
    EXPECT_EQ(close->titleLabel()->frame().size.width, needed) << "the title is drawn whole";
    EXPECT_TRUE(driver.saveScreenPNG("web/light-app-" + std::to_string(static_cast<int>(screen.size.width)) +
                                     ".png"));
  }
}

TEST_F(WebScreensLayout, TheDownloadPageFillsTheScreenBelowTheBar) {
  const std::string previousHost = Bmr_Host();
  setBmr_Host(server.url(""));
  for (auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGRect screen = UIScreen::mainScreen().bounds();
    SCOPED_TRACE(screen.size.width);
    auto navigation = stack();
    auto download = VantrelWebViewController::create();
    download->setStrUrl(Bmr_Host() + "/bmrdownload/jump.html");
    navigation->pushViewController(download, false);
    driver.settle();
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return download->navigationItem().titleView() != nullptr; }));
    driver.settle();
    EXPECT_EQ(download->webView()->frame(), CGRectMake(0, 0, screen.size.width, screen.size.height - 64));
    EXPECT_EQ(inWindow(*download->webView()), CGRectMake(0, 64, screen.size.width, screen.size.height - 64));
    EXPECT_TRUE(driver.saveScreenPNG("web/download-page-" +
                                     std::to_string(static_cast<int>(screen.size.width)) + ".png"));
  }
  setBmr_Host(previousHost);
}

}  // namespace
