// The demo tenant's list page in the real web engine, served by the local app server: each address
// the demo streams link to (an article, an approval, a menu tab, the help centre) shows its own content.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/NSURLRequest.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/web/WebPageProbe.h"

namespace {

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

  LocalAppServer server;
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

}  // namespace
