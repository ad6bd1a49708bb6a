// Pictures of the input bar, its panels and the overlays at 320 and 414 points, each after the
// layout check (saveScreenPNG), with the frames they are bound to.
#include <gtest/gtest.h>

#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseFaceView.h"
#include "app/chatkit/EaseRecordView.h"
#include "app/chatkit/UIViewController_HUD.h"
#include "platform/uikit/UIButton.h"
#include "tests/app/chatkit/ChatToolbarFixtures.h"
#include "tests/support/ui/TouchDriver.h"

namespace {

// One phone to draw on. The width and height repeat the model's size in points, so that the
// expected frames are worked out from plain numbers and not read back from the screen. The name
// ends up in the picture's file name.
struct Phone {
  UIScreenModel model;
  const char* name;
  CGFloat width;
  CGFloat height;
};
const Phone kPhones[] = {{UIScreenModel::Phone320x568, "320", 320, 568}, {UIScreenModel::Phone414x736, "414", 414, 736}};

// For the first phone and "idle" this gives "chatkit/input_idle_320.png".
std::string png(const Phone& phone, const char* what) { return std::string("chatkit/input_") + what + "_" + phone.name + ".png"; }

TEST_F(ToolbarTest, TheBarTypingAndVoiceRender) {
  for (const Phone& phone : kPhones) {
    SCOPED_TRACE(phone.name);
    show(phone.model);
    // On the 568-point phone the idle bar starts at 568 - 46 = 522.
    EXPECT_EQ(bar->frame(), CGRectMake(0, phone.height - 46, phone.width, 46));
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "idle")));

    driver.type(bar->inputTextView(), "下午三点在二号会议室开会😊，讨论新项目的推进计划，请大家准时参加🌹");
    const CGFloat keyboard = UIScreen::mainScreen().keyboardHeight();
    EXPECT_EQ(CGRectGetMaxY(bar->frame()), phone.height);
    EXPECT_GT(bar->previousTextViewContentHeight(), 36);
    // The bar's frame takes in the keyboard's space, which is why its lower edge stays at the
    // screen's bottom. The 10 points are the margin around the text: one line of 36 gives the idle
    // height of 46.
    EXPECT_EQ(bar->frame().size.height, bar->previousTextViewContentHeight() + 10 + keyboard);
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "typing")));

    ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
    const CGPoint middle = TouchDriver::centerInRoot(*bar->recordButton());
    TouchDriver::Finger finger(*window, middle);
    auto overlay = std::static_pointer_cast<EaseRecordView>(bar->recordView());
    // The test places and drives the overlay itself, because the fixture's listener merely notes
    // the recording callbacks and adds no view.
    host->view()->addSubview(overlay);
    overlay->setCenter(CGPointMake(phone.width / 2, phone.height / 2));
    overlay->recordButtonTouchDown();
    finger.moveTo(CGPointMake(middle.x, middle.y - 200));
    overlay->recordButtonDragOutside();
    // A 140-point square around the screen's centre: on the 320x568 phone its origin is (90, 214).
    EXPECT_EQ(overlay->frame(), CGRectMake(phone.width / 2 - 70, phone.height / 2 - 70, 140, 140));
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "voice_hold")));
    // Ends the hold on both the overlay and the finger before the next phone's screen is built.
    overlay->recordButtonTouchUpOutside();
    finger.cancel();
  }
}

TEST_F(ToolbarTest, TheEmotionAndMorePanelsRender) {
  for (const Phone& phone : kPhones) {
    SCOPED_TRACE(phone.name);
    show(phone.model, 1);
    auto face = std::static_pointer_cast<EaseFaceView>(bar->faceView());
    face->setEmotionManagers({EaseEmotionManager::defaultEmojiGroup(), EaseEmotionManager::bundleBigEmotionGroup()});
    ASSERT_TRUE(driver.tap(bar->faceButton()));
    // 46 points of bar plus the 180-point face panel, which starts at y 46 in the bar's own
    // coordinates.
    EXPECT_EQ(bar->frame(), CGRectMake(0, phone.height - 226, phone.width, 226));
    EXPECT_EQ(face->frame(), CGRectMake(0, 46, phone.width, 180));
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "emoji")));

    ASSERT_TRUE(driver.tap(face->tabBar()->viewWithTag(1001)));
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "big_emotions")));

    ASSERT_TRUE(driver.tap(bar->moreButton()));
    // The panels replace one another and do not stack: the height drops from 226 to 46 + 150 =
    // 196.
    EXPECT_EQ(bar->frame(), CGRectMake(0, phone.height - 196, phone.width, 196));
    auto more = std::static_pointer_cast<EaseChatBarMoreView>(bar->moreView());
    EXPECT_EQ(more->frame(), CGRectMake(0, 46, phone.width, 150));
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "more")));
  }
}

TEST_F(ToolbarTest, TheProgressOverlayAndTheHintRender) {
  for (const Phone& phone : kPhones) {
    SCOPED_TRACE(phone.name);
    show(phone.model);
    UIViewControllerHUD::showHudInView(*host, host->view(), "录音时间太短");
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "progress")));
    // The progress overlay goes first, so that the next picture shows the hint by itself.
    UIViewControllerHUD::hideHud(*host);
    UIViewControllerHUD::showHint("语音消息正在加载，请稍后");
    ASSERT_TRUE(driver.saveScreenPNG(png(phone, "hint")));
    // Moves the test clock on so that the hint has time to go before the next phone.
    sandbox.advance(2.5);
  }
}

}  // namespace
