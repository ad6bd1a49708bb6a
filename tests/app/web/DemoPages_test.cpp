// The demo tenant's list page in the real web engine, served by the local app server: each address
// the demo streams link to (an article, an approval, a menu tab, the help centre) shows its own
// content, and its share button opens the container's sheet with the share targets; the download
// page a native scan opens and the sign-in help are the server's own.
#include <gtest/gtest.h>

#include <string>

#include "app/core/BmrHost.h"
#include "app/scan/ShareViewController.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/QNNavController.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/scan/VantrelWebViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"

namespace {

// One server for the file's tests: starting it is the slow part.
LocalAppServer& demoServer() {
  static LocalAppServer server;
  return server;
}

class DemoPages : public AppSandboxTest {
 protected:
  // The heading and the number of rows the page shows for `query`.
  std::pair<std::string, std::string> show(const std::string& query) {
    NSURLRequest request;
    request.url = server.baseURL() + "/apps/app.html?" + query;
    web->loadRequest(request);
    EXPECT_TRUE(WebPageProbe::waitFor([&] {
      return !web->isLoading() && WebPageProbe::read(*web, "document.readyState") == "complete" &&
             WebPageProbe::read(*web, "location.search") == "?" + query;
    }));
    return {WebPageProbe::read(*web, "document.getElementById('title').textContent"),
            WebPageProbe::read(*web, "String(document.querySelectorAll('#list .row').length)")};
  }

  LocalAppServer& server = demoServer();
  std::shared_ptr<UIWebView> web = UIWebView::create(CGRectMake(0, 0, 375, 667));
};

TEST_F(DemoPages, EachLinkOfTheDemoStreamsOpensItsOwnContent) {
  struct Case {
    const char* query;
    const char* title;
    const char* rows;
  } cases[] = {
      {"code=notice", "公司公告", "3"},
      {"code=notice&article=1", "集团年度工作会议圆满召开", "1"},
      {"code=notice&article=12", "新员工入职培训安排", "1"},
      {"code=approval&item=2", "出差报销审批", "3"},
      {"code=approval&tab=todo", "审批 · 待我审批", "1"},
      {"code=approval&tab=mine", "审批 · 我发起的", "3"},
      {"code=help", "帮助中心", "4"},  // the assistant's 帮助中心, not 公司公告
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto [title, rows] = show(c.query);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(rows, c.rows);
  }
}

// A message's article asks the container to share itself: the sheet offers the share targets, not
// only the page tools, and the page shows no raw answer of the bridge.
TEST_F(DemoPages, AnArticlesShareButtonOpensTheSheetWithTheShareTargets) {
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  UIDriver driver;
  auto stack = UINavigationController::create(UIViewController::create());
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  auto vc = MainViewController::create();
  const std::string article = server.baseURL() + "/apps/app.html?code=notice&article=1";
  vc->setStartPage(article);
  stack->pushViewController(vc, false);
  driver.settle();
  ASSERT_TRUE(WebPageProbe::waitFor([&] {
    return vc->loadSuccessOnceTime() && !vc->webView()->isLoading() &&
           WebPageProbe::read(*vc->webView(), "document.title") == "集团年度工作会议圆满召开";
  }));
  vc->webView()->stringByEvaluatingJavaScriptFromString(
      "Array.prototype.find.call(document.querySelectorAll('button'), function (b) {"
      " return b.textContent === '分享'; }).click();");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->shareVC() != nullptr; }));
  driver.settle();
  const auto sheet = vc->shareVC();
  EXPECT_EQ(sheet->shareType(), 0);
  EXPECT_EQ(sheet->url(), article);
  EXPECT_EQ(sheet->shareTitle(), "集团年度工作会议圆满召开");
  for (const char* target : {"微信好友", "微信朋友圈", "QQ好友", "在safari中打开", "复制链接", "调整字体", "反馈", "刷新"}) {
    EXPECT_TRUE(driver.findByText(target, {sheet->view().get()})) << target;
  }
  EXPECT_TRUE(driver.saveScreenPNG("web/demo-article-share.png"));
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "document.getElementById('result').textContent"), "");
  ASSERT_TRUE(driver.tap(sheet->btn_cancel()));
  driver.settle();
  stack->popViewControllerAnimated(false);
  driver.settle();
  Reachability::setOverride(std::nullopt);
}

// A scanned code naming the tenant's download page opens the download screen on the server's page,
// titled by that page.
TEST_F(DemoPages, AScannedDownloadAddressShowsTheServersPageUnderItsTitle) {
  const std::string previousHost = Bmr_Host();
  setBmr_Host(server.baseURL());
  UIDriver driver;
  auto root = UIViewController::create();
  auto stack = UINavigationController::create(root);
  driver.showInWindow(stack);
  auto scanner = SubLBXScanViewController::create();
  scanner->setPreVC(root);
  scanner->doScanResultNative({{"code", 0}, {"message", ""}, {"data", server.baseURL() + "/bmrdownload/jump.html"}});
  driver.settle();
  const auto download = std::dynamic_pointer_cast<VantrelWebViewController>(stack->topViewController());
  ASSERT_TRUE(download);
  const auto title = [&] {
    const auto label = std::dynamic_pointer_cast<UILabel>(download->navigationItem().titleView());
    return label ? label->text() : std::string();
  };
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !title().empty(); }));
  EXPECT_EQ(title(), "打开澄帆");
  EXPECT_EQ(WebPageProbe::read(*download->webView(), "location.pathname"), "/bmrdownload/jump.html");
  stack->popToRootViewControllerAnimated(false);
  driver.settle();
  setBmr_Host(previousHost);
}

// Nobody is signed in yet: the sign-in screen's help link opens the server's own help page, whose
// first request carries no user, under the page's title.
TEST_F(DemoPages, TheSignInHelpLinkShowsTheServersHelpPage) {
  const std::string previousHost = Bmr_Host();
  setBmr_Host(server.baseURL());
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  UIDriver driver;
  // The narrowest phone: the long server-log path wraps inside its card, the page never scrolls sideways.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone320x568);
  (void)QNNavController::create(UIViewController::create());  // the stack class registers the sign-in screens
  auto signIn = UIStoryboard::storyboardWithName(LoginByPhoneViewController::kStoryboard)->instantiateInitialViewController();
  ASSERT_TRUE(signIn);
  auto stack = QNNavController::create(signIn);
  driver.showInWindow(stack);
  ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kLoginIssueTitle));
  driver.settle();
  auto help = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(help);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return help->loadSuccessOnceTime(); }));
  EXPECT_EQ(WebPageProbe::read(*help->webView(), "location.pathname"), "/bmrhelp/login/list-login.html");
  EXPECT_EQ(help->navigationItem().title(), "登录帮助");
  EXPECT_NE(WebPageProbe::read(*help->webView(), "document.body.textContent").find("server.log"), std::string::npos);
  EXPECT_EQ(WebPageProbe::read(*help->webView(), "String(document.documentElement.scrollWidth <= window.innerWidth)"),
            "true")
      << WebPageProbe::read(*help->webView(), "document.documentElement.scrollWidth + ' ' + window.innerWidth");
  stack->popToRootViewControllerAnimated(false);
  driver.settle();
  Reachability::setOverride(std::nullopt);
  setBmr_Host(previousHost);
}

}  // namespace
