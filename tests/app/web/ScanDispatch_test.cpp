// What a native scan opens for the text it read: the download page, a web page exactly as scanned
// (with the user's identity only on the tenant's own server), or the text itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/scan/QRResultViewController.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/scan/VantrelWebViewController.h"
#include "app/web/MainViewController.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using ScanDispatch = AppSandboxTest;

TEST_F(ScanDispatch, ANativeResultOpensWhatItNames) {
  setBmr_Host("http://tenant.example.test");
  const struct {
    const char* text;
    const char* opens;  // "download", "page", "text"
    bool identity = false;
  } cases[] = {
      {"http://tenant.example.test/bmrdownload/jump.html", "download"},
      {"http://tenant.example.test/bmrdownload/jump.html?from=qr", "page", true},
      {"http://tenant.example.test/bmrdownload/jump.html/", "page", true},
      {"https://apps.example.test/a?x=1#b", "page"},
      {"https://tenant.example.test/a", "page"},  // another scheme than the tenant's
      {"http://tenant.example.test:8080/a", "page"},
      {"HTTP://apps.example.test/a", "text"},
      {"http://bad host/a", "text"},
      {"会议室 3 的门禁码 4521", "text"},
  };
  for (const auto& c : cases) {
    // A stack outside any window: what is pushed is only made, not shown.
    auto root = UIViewController::create();
    auto presenter = UINavigationController::create(root);
    auto scanner = SubLBXScanViewController::create();
    scanner->setPreVC(root);
    scanner->doScanResultNative({{"code", 0}, {"message", ""}, {"data", c.text}});
    ASSERT_EQ(presenter->viewControllers().size(), 2u) << c.text;
    auto top = presenter->topViewController();
    EXPECT_TRUE(top->hidesBottomBarWhenPushed());
    const std::string opens = c.opens;
    if (opens == "download") {
      auto download = std::dynamic_pointer_cast<VantrelWebViewController>(top);
      ASSERT_TRUE(download) << c.text;
      EXPECT_EQ(download->strUrl(), c.text);
    } else if (opens == "page") {
      auto page = std::dynamic_pointer_cast<MainViewController>(top);
      ASSERT_TRUE(page) << c.text;
      EXPECT_EQ(page->startPage(), c.text) << "opened exactly as scanned";
      EXPECT_TRUE(page->isBackRoot());
      EXPECT_EQ(page->shareType(), 0);
      EXPECT_EQ(page->sendsIdentity(), c.identity) << c.text;
    } else {
      auto shown = std::dynamic_pointer_cast<QRResultViewController>(top);
      ASSERT_TRUE(shown) << c.text;
      EXPECT_EQ(shown->result(), c.text);
    }
  }
}

}  // namespace
