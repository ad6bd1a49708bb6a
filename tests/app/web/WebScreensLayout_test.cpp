// The web screens as a person sees them at the narrow and the wide phone, on a stack whose bar is
// opaque as the application's stacks are: the page starts below the bar and reaches the bottom, and
// the bar's items are drawn whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/scan/VantrelWebViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/Phones.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// Nine characters, about 153 points at the 17-point fallback font below, so it can fit on a
// phone's bar. The 28 of kLongNotice need about 476, more than the 414 points of the widest screen
// the other two tests use.
constexpr const char* kNotice = "安全生产月活动通知";
constexpr const char* kLongNotice = "关于二〇二六年度安全生产月活动的通知及各项目部的落实安排";

// The title goes into the markup unescaped, so it must be free of HTML characters. The zero
// margins put the coloured strip at the very top of the web view, so a gap under the bar would
// show in the saved picture.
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
    server.setPage("/notice.html", page(kNotice));
    server.setPage("/long.html", page(kLongNotice));
  }
  // The screen model and the reachability override outlive a test, so both are put back here. This
  // also runs when an ASSERT has left the test body in the middle of a loop.
  void TearDown() override {
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    Reachability::setOverride(std::nullopt);
  }

  // A tab's stack: the shell makes every stack's bar opaque.
  std::shared_ptr<UINavigationController> stack() {
    // The bare root controller makes every pushed page the second on its stack, so the bar has a
    // screen to go back to.
    auto navigation = UINavigationController::create(UIViewController::create());
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    return navigation;
  }

  // A null target view means window coordinates, so the result includes the offsets of all the
  // containers above the view.
  static CGRect inWindow(const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); }

  // Members are destroyed in reverse order: the driver goes first, while the server its pages were
  // loaded from still stands.
  WebTestServer server;
  UIDriver driver;
};

TEST_F(WebScreensLayout, ALightAppWithHistoryShowsBackAndCloseWholeAndItsPageBelowTheBar) {
  for (auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    // Set before the stack is built, so that the bar, the page and the expected sizes all come
    // from the same screen.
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
    // Moving on by script gives the web view a history entry, which is what brings the second left
    // item, the close button, beside back.
    vc->webView()->stringByEvaluatingJavaScriptFromString(
        "location.href=" + WebPageProbe::quote(server.url("/b.html")) + ";");
    // The first page has already satisfied the load flag, so this wait checks the address as well
    // to know that the second page is the one that finished.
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
    // The negative inset lets the title reach 20 points left of the button: 30 + 20 gives it 50
    // points of room, where the button's own width would cut it.
    EXPECT_EQ(close->titleEdgeInsets().left, -20);
    // The 1000-point box puts no limit on the label, so this is the title's natural width; a
    // narrower frame would mean a shortened title.
    const CGFloat needed = close->titleLabel()->sizeThatFits({1000, 1000}).width;
    EXPECT_EQ(close->titleLabel()->frame().size.width, needed) << "the title is drawn whole";
    EXPECT_TRUE(driver.saveScreenPNG("web/light-app-" + std::to_string(static_cast<int>(screen.size.width)) +
                                     ".png"));
  }
}

// A page's title on the bar, by the columns its ink takes between the bar's items (the bar drawn at
// one pixel a point): a title that fits shows whole, one that does not fills the room and ends in an
// ellipsis, on each phone.
TEST_F(WebScreensLayout, APageTitleTakesTheRoomBetweenTheItemsAndEndsInAnEllipsisWhenLonger) {
  for (const TestPhone& phone : kTestPhones) {
    for (const char* path : {"/notice.html", "/long.html"}) {
      SCOPED_TRACE(std::string(phone.name) + path);
      UIScreen::mainScreen().setModel(phone.model);
      auto navigation = stack();
      auto vc = MainViewController::create();
      vc->setStartPage(server.url(path));
      navigation->pushViewController(vc, false);
      ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
      driver.settle();
      const std::string title = path == std::string("/notice.html") ? kNotice : kLongNotice;
      UINavigationBar& bar = navigation->navigationBar();
      // This is the text handed to the bar, whole even when the drawing is cut, so the cut itself
      // has to be judged from pixels.
      ASSERT_EQ(bar.displayedTitle(), title);
      // The room starts 8 points in from each edge and each item can only narrow it, so the
      // innermost item decides. A 320-point bar without items leaves 8 to 312, which is 304
      // points.
      CGFloat left = 8, right = bar.bounds().size.width - 8;
      if (auto back = bar.backButtonView()) left = std::max(left, CGRectGetMaxX(back->frame()) + 8);
      for (const auto& item : bar.leftItemViews()) left = std::max(left, CGRectGetMaxX(item->frame()) + 8);
      for (const auto& item : bar.rightItemViews()) right = std::min(right, CGRectGetMinX(item->frame()) - 8);
      auto picture = bar.snapshotImage(1);
      ASSERT_TRUE(picture);
      int first = -1, last = -1;
      // The scan starts 4 columns outside the room on both sides, so a title that overruns is
      // seen. The items stay 8 points away, so their own ink is not counted.
      for (int x = static_cast<int>(left) - 4; x < static_cast<int>(right) + 4; ++x) {
        for (int y = 0; y < picture->pixelHeight() - 1; ++y) {
          const UIColor c = picture->colorAtPixel(x, y);
          // Only dark, mostly opaque pixels count as ink. Pale smoothed edges are missed, which is
          // one reason the width check below allows some slack.
          if (c.alpha() > 0.5 && c.red() < 0.4 && c.green() < 0.4 && c.blue() < 0.4) {
            if (first < 0) first = x;
            last = x;
            break;
          }
        }
      }
      ASSERT_GE(first, 0) << "no title drawn";
      EXPECT_GE(first, left - 1);
      EXPECT_LE(last, right + 1);
      NSAttributeDictionary attrs = bar.titleTextAttributes();
      if (!attrs.font) attrs.font = UIFont::boldSystemFontOfSize(17);
      const CGFloat needed = NSStringDrawing::sizeWithAttributes(title, attrs).width;
      // Both ends are ink columns, hence the + 1. A title of 153 points must cover at least 149
      // columns, the 4 allowing for blank space at the sides of the outer glyphs.
      if (needed <= right - left) {
        EXPECT_GE(last - first + 1, needed - 4) << "the whole title, " << needed << " points";
      } else {
        // Cut to the room (short of it by less than a glyph), the last glyph an ellipsis: the ink of
        // its last ten columns is a low band on the baseline, not a character's height.
        EXPECT_GE(last, right - 18) << "the title fills the room up to " << right;
        // Both start out of range so that the first ink pixel sets them. Column last holds ink by
        // the scan above, so they are set by the time they are compared.
        int top = picture->pixelHeight(), bottom = -1;
        for (int x = last - 9; x <= last; ++x) {
          for (int y = 0; y < picture->pixelHeight() - 1; ++y) {
            const UIColor c = picture->colorAtPixel(x, y);
            if (c.alpha() > 0.5 && c.red() < 0.4 && c.green() < 0.4 && c.blue() < 0.4) {
              top = std::min(top, y);
              bottom = std::max(bottom, y);
            }
          }
        }
        EXPECT_LE(bottom - top, 4) << "an ellipsis ends the title, not a cut character";
      }
      EXPECT_TRUE(driver.saveScreenPNG("web/page-title-" + std::string(phone.name) +
                                       (path == std::string("/notice.html") ? "" : "-long") + ".png"));
    }
  }
}

TEST_F(WebScreensLayout, TheDownloadPageFillsTheScreenBelowTheBar) {
  const std::string previousHost = Bmr_Host();
  // The address below is built from Bmr_Host(), so the host has to point at the test server before
  // the first screen is made.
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
    // The title view's appearance is the sign waited for here; the settle after it lets the layout
    // finish before the frames are read.
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return download->navigationItem().titleView() != nullptr; }));
    driver.settle();
    // The origin is zero within the parent and 64 in the window, so the parent sits below the bar
    // and the web view fills it. At 320x568 both sizes are 320 by 504.
    EXPECT_EQ(download->webView()->frame(), CGRectMake(0, 0, screen.size.width, screen.size.height - 64));
    EXPECT_EQ(inWindow(*download->webView()), CGRectMake(0, 64, screen.size.width, screen.size.height - 64));
    EXPECT_TRUE(driver.saveScreenPNG("web/download-page-" +
                                     std::to_string(static_cast<int>(screen.size.width)) + ".png"));
  }
  setBmr_Host(previousHost);
}

}  // namespace
