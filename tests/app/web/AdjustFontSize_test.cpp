/*
 * Drives the font-size sheet of a web container from the tap to the text the page draws. A test
 * opens a page from the local server, opens the sheet through the share sheet or directly, and
 * picks a level on the slider. The level is then checked in three places: the user defaults, the
 * slider and the page's computed font size. Levels 1 to 5 draw at 89, 100, 112, 125 and 140 per
 * cent. The stored number may lie outside that range while the slider shows the nearest end, so
 * the two are compared separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Utility.h"
#include "app/scan/ShareViewController.h"
#include "app/web/AdjustFontSizeViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

class AdjustFontSizeTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    root = UIViewController::create();
    stack = std::make_shared<UINavigationController>();
    stack->initWithRootViewController(root);
    driver.showInWindow(stack);
    // The paragraph has no font size of its own, so it starts from the 16 pixels that
    // drawnPercentage divides by.
    server.setPage("/a.html",
                   "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>a</title>"
                   "<script src=\"/cfnbridge.js\"></script></head><body><p>text</p></body></html>");
  }

  // The override is static and would otherwise outlive the fixture and reach later tests in the
  // same process.
  void TearDown() override { Reachability::setOverride(std::nullopt); }

  std::shared_ptr<MainViewController> open() {
    auto vc = MainViewController::create();
    vc->setStartPage(server.url("/a.html"));
    stack->pushViewController(vc, true);
    driver.settle();
    // Settling ends the push, but the page loads on its own time, and scripts that read its text
    // need the finished document.
    EXPECT_TRUE(WebPageProbe::waitFor([&] {
      return vc->loadSuccessOnceTime() && !vc->webView()->isLoading();
    }));
    return vc;
  }

  // Through the font-size item of the share sheet, as a person gets there.
  std::shared_ptr<AdjustFontSizeViewController> openSheet(MainViewController& vc) {
    EXPECT_TRUE(driver.tap(vc.btn_nav_Right()));
    driver.settle();
    auto share = vc.shareVC();
    // Callers get null when the share sheet did not open, and assert on it.
    if (!share) return nullptr;
    for (auto& view : driver.findAllByClass<UIView>({share->view().get()})) {
      // The tag alone does not settle it: the item wanted is the view with this tag that also
      // takes gestures.
      if (view->tag() == ShareViewController::FontSize && !view->gestureRecognizers().empty()) {
        EXPECT_TRUE(driver.tap(view));
        // The tap closes the share sheet, so the views found earlier are of no more use.
        break;
      }
    }
    driver.settle();
    EXPECT_FALSE(vc.shareVC()) << "the share sheet closes after its item";
    return vc.adjustFontSizeVC();
  }

  // A tap at x in the slider's own coordinates.
  bool tapSlider(AdjustFontSizeViewController& sheet, CGFloat x) {
    // Converting to a null view gives window coordinates, which the driver taps in.
    const bool tapped = driver.tapAt(sheet.slider()->convertPointToView(CGPointMake(x, 10), nullptr));
    driver.settle();
    return tapped;
  }

  // The percentage at which the page draws its 16-pixel text.
  static double drawnPercentage(MainViewController& vc) {
    // parseFloat drops the "px": 17.92px / 16 * 100 gives 112. Text that is not a number would
    // make stod throw.
    return std::stod(WebPageProbe::read(*vc.webView(),
                                        "parseFloat(getComputedStyle(document.querySelector('p')).fontSize)")) /
           16 * 100;
  }

  static Value stored() { return NSUserDefaults::standardUserDefaults().objectForKey(kHtmlFontSize); }

  // Holding the two objects is not enough; both views must also still be in a view hierarchy.
  static bool isOpen(MainViewController& vc) {
    return vc.adjustFontSizeVC() && vc.overlayView_adjustSize() && vc.overlayView_adjustSize()->superview() &&
           vc.adjustFontSizeVC()->view()->superview();
  }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UIViewController> root;
  // Members are destroyed in reverse order, so the fixture lets go of the stack and its containers
  // before the server and the driver.
  std::shared_ptr<UINavigationController> stack;
};

TEST_F(AdjustFontSizeTest, TheSheetStartsAtTheStoredLevelOrTwoAndSitsAtTheBottomOverTheOverlay) {
  struct Case {
    Value stored;
    float slider;
  };
  // Nothing stored shows as 2, and levels outside 1 to 5 show as the nearest end: 9 at 5, -2 at 1.
  // The stored number itself stays as it was.
  const std::vector<Case> cases{{Value(), 2}, {Value(4), 4}, {Value(9), 5}, {Value(-2), 1}};
  // One container serves all the cases, so each opening has to read the stored level afresh.
  auto vc = open();
  for (const Case& c : cases) {
    NSUserDefaults::standardUserDefaults().setObject(c.stored, kHtmlFontSize);
    auto sheet = openSheet(*vc);
    ASSERT_TRUE(sheet) << c.stored.dump();
    ASSERT_TRUE(isOpen(*vc));
    EXPECT_EQ(sheet->slider()->value(), c.slider) << c.stored.dump();
    EXPECT_EQ(stored(), c.stored) << "opening changes nothing";

    EXPECT_EQ(sheet->view()->superview(), vc->view());
    EXPECT_EQ(vc->overlayView_adjustSize()->superview(), vc->view());
    // Later subviews are drawn over earlier ones, so the position in this list decides what is on
    // top.
    const auto& subviews = vc->view()->subviews();
    const auto overlayAt = std::find(subviews.begin(), subviews.end(), vc->overlayView_adjustSize());
    const auto sheetAt = std::find(subviews.begin(), subviews.end(), sheet->view());
    EXPECT_LT(overlayAt, sheetAt) << "the sheet is above the overlay";
    EXPECT_EQ(vc->overlayView_adjustSize()->frame(), UIScreen::mainScreen().bounds());
    // The top comes to 463: the screen's height less the sheet's 140 and the 20 and 44 of the
    // status and navigation bars.
    EXPECT_EQ(sheet->view()->frame(), CGRectMake(0, 667 - 140 - 20 - 44, 375, 140));
    EXPECT_EQ(sheet->lblMin()->text(), "小");
    EXPECT_EQ(sheet->lblStandard()->text(), "标准");
    EXPECT_EQ(sheet->lblMax()->text(), "大");
    EXPECT_EQ(sheet->vline_horizontal()->frame().size.width, 375 - 80);
    EXPECT_TRUE(UIDriver::isVisible(*sheet->slider()));

    // A tap on the page beside the sheet only closes it.
    std::weak_ptr<AdjustFontSizeViewController> gone = sheet;
    // Kept here so that its removal can still be checked once the container has dropped it.
    auto overlay = vc->overlayView_adjustSize();
    // The test's own reference would keep the controller alive and the weak pointer from expiring.
    sheet.reset();
    ASSERT_TRUE(driver.tap(overlay));
    driver.settle();
    EXPECT_FALSE(vc->adjustFontSizeVC());
    EXPECT_FALSE(vc->overlayView_adjustSize());
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(stored(), c.stored);
  }
}

TEST_F(AdjustFontSizeTest, ThePhoneWithAHomeIndicatorAndLandscapeKeepTheSheetClearOfTheirEdges) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  auto vc = open();
  vc->openAdjustFontSize();
  ASSERT_TRUE(vc->adjustFontSizeVC());
  // The taller status bar takes 44, and the home indicator's 34 stay free below, so the top is at
  // 550.
  EXPECT_EQ(vc->adjustFontSizeVC()->view()->frame(), CGRectMake(0, 812 - 140 - 44 - 44 - 34, 375, 140));
  // Closes the portrait sheet, so that the next opening lays one out for landscape.
  vc->overlayTap();

  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
  vc->openAdjustFontSize();
  auto sheet = vc->adjustFontSizeVC();
  ASSERT_TRUE(sheet);
  const CGFloat w = Utility::getCurrentScreenWidth();
  EXPECT_EQ(sheet->view()->frame(), CGRectMake(0, Utility::getCurrentScreenHeight() - 140 - 32, w, 140));
  // The slider keeps 110 points free at each side, and the scale line is 20 points shorter than
  // it.
  EXPECT_EQ(sheet->slider()->frame(), CGRectMake(110, 80, w - 220, 20));
  EXPECT_EQ(sheet->vline_horizontal()->frame().size.width, w - 240);
}

TEST_F(AdjustFontSizeTest, DraggingTheThumbStoresTheNearestLevelAndThePageTextFollows) {
  auto vc = open();
  // With no level stored the page draws at 100 per cent, the same as level 2.
  EXPECT_NEAR(drawnPercentage(*vc), 100, 0.1);
  auto sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  // The thumb to the middle of the scale first (a tap at level 3), then 0.6 of a step to the right.
  ASSERT_TRUE(tapSlider(*sheet, 40 + 2 * (375 - 80) / 5.0));
  ASSERT_EQ(sheet->slider()->value(), 3);
  EXPECT_EQ(stored(), Value(3));
  EXPECT_NEAR(drawnPercentage(*vc), 112, 0.1);

  // The thumb has 287 points to travel over four steps, 71.75 each. Moving 0.6 of a step, about 43
  // points, from 3 gives 3.6, which rounds to 4.
  const CGFloat usable = 375 - 60 - 28;
  ASSERT_TRUE(driver.pan(sheet->slider(), CGPointMake(0.6 * usable / 4, 0)));
  driver.settle();
  EXPECT_EQ(sheet->slider()->value(), 4) << "the thumb jumps to the level";
  EXPECT_EQ(stored(), Value(4));
  EXPECT_NEAR(drawnPercentage(*vc), 125, 0.1);
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "document.body.style.webkitTextSizeAdjust"), "125%");

  // Every later page of any container gets the level too.
  vc->overlayTap();
  auto next = open();
  EXPECT_NEAR(drawnPercentage(*next), 125, 0.1);
}

TEST_F(AdjustFontSizeTest, ATapPicksTheLevelOfItsBandAndTheEndsStoreZeroAndSix) {
  struct Case {
    bool portrait;
    double at;  // x in the slider, in tick spacings (landscape: past the half-spacing margin)
    long level;
    double percentage;
  };
  const double s = (375 - 80) / 4.0;
  const double sl = (375 - 240) / 4.0;
  // In portrait a tap at 2 points gives (2 - 40) / 295 * 5 + 1 = 0.36, so 0, and one at 313 gives
  // 5.63, so 6. These draw like 1 and 5. In landscape a spacing is 33.75 points, so the bands end
  // at 151.875, and a tap one point further stores 0.
  const std::vector<Case> cases{
      // Portrait: (x - 40) / w * 5 + 1, rounded.
      {true, 2 / s, 0, 89},
      {true, 40 / s, 1, 89},
      {true, (40 + 59) / s, 2, 100},
      {true, 150 / s, 3, 112},
      {true, (40 + 3 * 59) / s, 4, 125},
      {true, 313 / s, 6, 140},
      // Landscape: half a spacing for 1, then a spacing per level, nothing beyond.
      {false, 0.25, 1, 89},
      {false, 0.75, 2, 100},
      {false, 2.5, 3, 112},
      {false, 3.25, 4, 125},
      {false, 4.25, 5, 140},
      {false, 4.5 + 1 / sl, 0, 89},
  };
  auto vc = open();
  for (const Case& c : cases) {
    // Set before the sheet opens, because the layout and the rule for taps both depend on it.
    UIApplication::sharedApplication().setStatusBarOrientation(
        c.portrait ? UIInterfaceOrientationPortrait : UIInterfaceOrientationLandscapeRight);
    vc->openAdjustFontSize();
    auto sheet = vc->adjustFontSizeVC();
    ASSERT_TRUE(sheet);
    const double x = c.at * (c.portrait ? s : sl);
    // A tap beyond the slider's end would miss it and test nothing.
    ASSERT_LT(x, sheet->slider()->frame().size.width);
    ASSERT_TRUE(tapSlider(*sheet, x)) << x;
    EXPECT_EQ(stored(), Value(c.level)) << c.portrait << " " << x;
    // The slider cannot show the stored 0 or 6 and stays at its end, 1 or 5.
    EXPECT_EQ(sheet->slider()->value(), std::clamp<float>(c.level, 1, 5)) << x;
    EXPECT_NEAR(drawnPercentage(*vc), c.percentage, 0.1) << x;
    vc->overlayTap();
  }
}

TEST_F(AdjustFontSizeTest, NumbersRoundToTheNearestWholeAndHalvesToEven) {
  // 0.36 and 5.63 are what the outermost portrait taps above come to. -0.4 must give "0", without
  // a minus sign.
  const std::vector<std::pair<double, std::string>> cases{{2.5, "2"}, {3.5, "4"},  {2.49, "2"},
                                                          {4.51, "5"}, {0.36, "0"}, {-0.4, "0"},
                                                          {5.63, "6"}, {1, "1"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(AdjustFontSizeViewController::numberFormat(number), text) << number;
}

TEST_F(AdjustFontSizeTest, ANegativeLevelGivesTheNormalSize) {
  auto vc = open();
  auto sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  // Enlarges the text first, so that the return to 100 per cent can be seen.
  ASSERT_TRUE(tapSlider(*sheet, 313));
  ASSERT_NEAR(drawnPercentage(*vc), 140, 0.1);
  // The level goes in as text, the form numberFormat returns. It is stored as given and the slider
  // shows 1, yet the page draws at 100 per cent and not at the 89 of levels 0 and 1.
  sheet->changeSize("-3");
  EXPECT_EQ(stored(), Value(-3));
  EXPECT_EQ(sheet->slider()->value(), 1);
  EXPECT_NEAR(drawnPercentage(*vc), 100, 0.1);
}

TEST_F(AdjustFontSizeTest, OpeningTheShareSheetOrTurningTheDeviceClosesTheSheet) {
  auto vc = open();
  ASSERT_TRUE(openSheet(*vc));
  // Both views are held here because the container lets go of them on closing, and the checks need
  // them afterwards.
  auto overlay = vc->overlayView_adjustSize();
  auto sheetView = vc->adjustFontSizeVC()->view();
  vc->share_click();
  driver.settle();
  EXPECT_TRUE(vc->shareVC());
  EXPECT_FALSE(vc->adjustFontSizeVC());
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(sheetView->superview(), nullptr);
  // Puts the share sheet away again, so that openSheet can start from its button.
  vc->cancel_share_click();
  driver.settle();

  ASSERT_TRUE(openSheet(*vc));
  overlay = vc->overlayView_adjustSize();
  sheetView = vc->adjustFontSizeVC()->view();
  // A turn the interface does not follow keeps it.
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);
  driver.settle();
  EXPECT_TRUE(isOpen(*vc));
  // The interface turns before the device reports its change, unlike the case above, where it
  // stayed in portrait and the sheet remained.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
  driver.settle();
  EXPECT_FALSE(vc->adjustFontSizeVC());
  EXPECT_FALSE(vc->overlayView_adjustSize());
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(sheetView->superview(), nullptr);
}

}  // namespace
