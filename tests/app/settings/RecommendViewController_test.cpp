/*
 * Checks the screen that recommends the application through a QR code and through a share sheet
 * opened over it by a button. The tests open the screen, press the button and then act on the
 * sheet, whose result comes back to the screen as its delegate. A success tip appears on the key
 * window and a failure tip on the screen's own view. The pasteboard and the screen model are
 * shared by all tests of the process, so the fixture resets them.
 */
#include "app/settings/RecommendViewController.h"


#include <vector>

#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/scan/ShareViewController.h"
#include "platform/services/QRCodeDecoder.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/settings/AccountSecurityFixture.h"

namespace {

namespace Popup = UIViewController_MJPopupViewController;

// The text of the code in a picture, "<nothing>" without one.
std::string scan(const std::shared_ptr<UIImage>& image) {
  return QRCodeDecoder::decodeImage(image).value_or("<nothing>");
}

class Recommend : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    // A link left by an earlier test would otherwise pass for the one copied here.
    UIPasteboard::generalPasteboard().reset();
  }
  void TearDown() override {
    UIPasteboard::generalPasteboard().reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    AccountSecurityTest::TearDown();
  }

  std::shared_ptr<RecommendViewController> open() {
    screen = RecommendViewController::create();
    push(screen);
    return screen;
  }
  // A failed assertion leaves only this helper and the calling test goes on, so callers still
  // check that the sheet or its buttons are there.
  void pressRecommend() {
    ASSERT_TRUE(driver.tap(screen->btnRecommend()));
    sandbox.runUntilIdle();
  }
  // Having a sheet object isn't enough: its view must be in a superview and the popup's overlay
  // must be found in the navigation view.
  bool sheetShows() const {
    return screen->shareVC() && screen->shareVC()->view()->superview() &&
           nav->view()->viewWithTag(Popup::kOverlayViewTag);
  }

  std::shared_ptr<RecommendViewController> screen;
};

TEST_F(Recommend, TheQRCodeIsTheTenantsJumpPageCentredOnEveryScreen) {
  for (const UIScreenModel model : {UIScreenModel::Phone320x568, UIScreenModel::Phone375x667,
                                    UIScreenModel::Phone414x736}) {
    // Set before opening, so that the screen is laid out at this width.
    UIScreen::mainScreen().setModel(model);
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(width);
    open();
    auto code = screen->imgvQRCode();
    ASSERT_TRUE(code && code->image());
    // A square with 72.5 left free on both sides: 175 on the 320 phone, 230 on the 375 one and 269
    // on the 414 one.
    EXPECT_EQ(code->frame(), CGRectMake(72.5, 25 + 20 + 14, width - 145, width - 145));
    EXPECT_EQ(scan(code->image()), Bmr_Host() + "/bmrdownload/jump.html");
    EXPECT_TRUE(driver.findByText(RecommendViewController::kScanText));
    EXPECT_TRUE(driver.findByText(RecommendViewController::kShareText));
    const CGRect button = screen->btnRecommend()->frame();
    EXPECT_EQ(button.origin.x, 50);
    EXPECT_EQ(button.size.width, width - 100);
  }
}

TEST_F(Recommend, EachPressOpensAFreshSheetWithTheRecommendTexts) {
  open();
  // Keeps the first sheet alive during the second press. If it were freed, the new one could get
  // the same address and look like the old.
  std::shared_ptr<ShareViewController> previous;
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    pressRecommend();
    auto sheet = screen->shareVC();
    ASSERT_TRUE(sheet);
    EXPECT_NE(sheet, previous);
    EXPECT_TRUE(sheetShows());
    EXPECT_EQ(appDelegate->popType(), 0);
    EXPECT_EQ(sheet->shareTitle(), "岚拓澄帆，工作尽在掌握");
    EXPECT_EQ(sheet->desc(), RecommendViewController::kShareDesc);
    EXPECT_EQ(sheet->url(), std::optional<std::string>(Bmr_Host() + "/bmrdownload/index.html"));
    EXPECT_EQ(sheet->shareImageUrl(), Bmr_Host() + "/images/cfn_qq_share.png");
    EXPECT_EQ(sheet->dialogTitle(), "推荐「岚拓澄帆」给好友");
    EXPECT_EQ(sheet->shareEntry(), 0);
    EXPECT_EQ(sheet->shareType(), 0);
    EXPECT_EQ(sheet->lblTitle()->text(), "推荐「岚拓澄帆」给好友");
    // The screen has several base classes, so its address as a delegate may differ from its own;
    // the cast makes both sides the same kind of pointer.
    EXPECT_EQ(sheet->delegate_shareVC().get(), static_cast<ShareVCDelegate*>(screen.get()));

    ASSERT_TRUE(driver.tapText(ShareViewController::kCancelTitle));
    sandbox.runUntilIdle();
    EXPECT_FALSE(sheetShows());
    previous = sheet;
  }
}

TEST_F(Recommend, CopyingTheLinkShowsTheSuccessTipAndClosesTheSheet) {
  open();
  pressRecommend();
  auto copy = driver.findByText("复制链接");
  ASSERT_TRUE(copy);
  ASSERT_TRUE(driver.tap(copy));
  sandbox.runUntilIdle();
  EXPECT_EQ(UIPasteboard::generalPasteboard().string(),
            std::optional<std::string>(Bmr_Host() + "/bmrdownload/index.html"));
  auto tip = ProgressHUD::HUDForView(*driver.keyWindow());
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->labelText(), "复制成功");
  EXPECT_FALSE(sheetShows());
  // The sheet counts it as a recommendation of the application.
  const Value events = Utility::oldestEvents(10);
  // Up to ten events are asked for, so a second one recorded by mistake would show in the count.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_id"], ShareViewController::kRecommendEvent);
}

TEST_F(Recommend, AFailedResultShowsTheErrorTipOnTheScreen) {
  open();
  // Calls the delegate method directly, so no sheet is needed to produce a failure.
  screen->check_result(false, "复制失败");
  auto tip = ProgressHUD::HUDForView(*screen->view());
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->labelText(), "复制失败");
  EXPECT_FALSE(ProgressHUD::HUDForView(*driver.keyWindow()));
}

}  // namespace
