// The hold-to-talk overlay and the progress and hint overlays (a hold on the record button of a real
// chat screen is in tests/app/chat).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseRecordView.h"
#include "app/chatkit/UIViewController_HUD.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "tests/app/chatkit/ChatToolbarFixtures.h"
#include "tests/app/chatkit/GstTestRegistry.h"
#include "tests/support/ui/TouchDriver.h"

namespace {

// The picture number is padded to three digits, so 1 gives VoiceSearchFeedback001 and 20 gives
// VoiceSearchFeedback020. The full name has 45 characters and fits the buffer with room to spare.
std::string levelName(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "TolvaneResource.bundle/VoiceSearchFeedback%03d", n);
  return name;
}

TEST(RecordViewTest, TheLevelPicksOneOfTwentyPictures) {
  AppSandbox sandbox;
  auto view = EaseRecordView::create(CGRectMake(90, 130, 140, 140));
  struct Case {
    double level;
    // The expected pictures follow steps of 0.05: the whole part of level * 20, plus one. So 0.049
    // stays on 1, 0.05 moves to 2 and 0.5 gives 11. A level of 1.0 would come to 21 and has to
    // stop at 20, as does 3.0.
    int picture;
  } cases[] = {{0, 1}, {0.049, 1}, {0.05, 2}, {0.5, 11}, {0.999, 20}, {1.0, 20}, {3.0, 20}};
  for (const Case& c : cases) EXPECT_EQ(view->imageNameForLevel(c.level), levelName(c.picture)) << c.level;
  // In the 140 point overlay the picture keeps 10 points free on both sides and ends at y = 110,
  // which is where the prompt begins.
  EXPECT_EQ(view->levelImageView()->frame(), CGRectMake(10, 0, 120, 110));
  EXPECT_EQ(view->promptLabel()->frame(), CGRectMake(5, 110, 130, 25));
  EXPECT_EQ(view->promptLabel()->text(), ChatKitResources::localizedString("message.toolBar.record.upCancel"));
  // Asking for the names of other levels above must not change the picture on show, which is still
  // the first.
  EXPECT_EQ(view->currentImageName(), levelName(1));
}

// The overlay's texts and pictures are the kit's appearance defaults: back after a test forgets them.
TEST(RecordViewTest, TheDefaultsAreRegisteredAgainAfterAReset) {
  AppSandbox sandbox;
  for (int round = 0; round < 2; ++round) {
    auto view = EaseRecordView::create(CGRectMake(90, 130, 140, 140));
    EXPECT_EQ(view->promptLabel()->text(), ChatKitResources::localizedString("message.toolBar.record.upCancel"))
        << round;
    EXPECT_EQ(view->imageNameForLevel(1.0), levelName(20)) << round;
    // Dropping the defaults here makes the second round the real check: it passes only if creating
    // a view registers them again, not just the first creation in the process.
    UIAppearance::reset();
  }
}

TEST(RecordViewTest, DraggingTogglesThePromptAndEndingStopsTheLevel) {
  AppSandbox sandbox;
  auto view = EaseRecordView::create(CGRectMake(90, 130, 140, 140));
  const std::string up = ChatKitResources::localizedString("message.toolBar.record.upCancel");
  const std::string loosen = ChatKitResources::localizedString("message.toolBar.record.loosenCancel");
  view->recordButtonTouchDown();
  EXPECT_TRUE(view->isTimerRunning());
  // Two rounds show that the prompt can go back and forth within one recording, with no state left
  // over from the first drag out.
  for (int i = 0; i < 2; ++i) {
    view->recordButtonDragOutside();
    EXPECT_EQ(view->promptLabel()->text(), loosen);
    EXPECT_EQ(view->promptLabel()->backgroundColor(), UIColor::redColor());
    view->recordButtonDragInside();
    EXPECT_EQ(view->promptLabel()->text(), up);
    EXPECT_EQ(view->promptLabel()->backgroundColor(), UIColor::clearColor());
  }
  EXPECT_TRUE(view->isTimerRunning());
  // The finger leaves the button before it lifts, so the recording ends while the cancel prompt is
  // showing. Ending stops the timer but leaves the text; the next touch down puts the first prompt
  // back.
  view->recordButtonDragOutside();
  view->recordButtonTouchUpOutside();
  EXPECT_FALSE(view->isTimerRunning());
  EXPECT_EQ(view->promptLabel()->text(), loosen) << "kept until the next recording";
  view->recordButtonTouchDown();
  EXPECT_EQ(view->promptLabel()->text(), up);
  view->recordButtonTouchUpInside();
  EXPECT_FALSE(view->isTimerRunning());
}

TEST(RecordViewTest, ASecondTouchDownReplacesTheRunningTimer) {
  AppSandbox sandbox;
  auto view = EaseRecordView::create(CGRectMake(90, 130, 140, 140));
  view->recordButtonTouchDown();
  view->recordButtonTouchDown();
  view->recordButtonTouchUpInside();
  EXPECT_FALSE(view->isTimerRunning()) << "no timer of the first touch is left ticking";
  // The weak pointer watches the overlay while its timer runs. The test holds the one strong
  // reference it knows of, so the object expires at the reset only if the timer holds none.
  std::weak_ptr<EaseRecordView> weak = view;
  view->recordButtonTouchDown();
  view.reset();
  EXPECT_TRUE(weak.expired()) << "a running timer does not keep the overlay alive";
  // Time moves on with the overlay already destroyed, so a tick that still reached for it would
  // show up here.
  sandbox.advance(0.2);
}

// Shows an empty controller in a window. Progress overlays are put into the controller's view,
// while hints are expected directly in the window.
class HudTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    controller = UIViewController::create();
    window = driver.showInWindow(controller);
  }
  // Keeps just the overlays that report themselves as showing, because one that was hidden can
  // still be found by its class.
  std::vector<std::shared_ptr<ProgressHUD>> shownHUDs() const {
    std::vector<std::shared_ptr<ProgressHUD>> out;
    for (auto& hud : driver.findAllByClass<ProgressHUD>()) {
      if (hud->isShowing()) out.push_back(hud);
    }
    return out;
  }

  UIDriver driver;
  std::shared_ptr<UIViewController> controller;
  std::shared_ptr<UIWindow> window;
};

TEST_F(HudTest, OnlyTheNewestProgressOverlayStaysAndHideHidesIt) {
  UIViewControllerHUD::hideHud(*controller);  // none held: nothing happens
  EXPECT_TRUE(shownHUDs().empty());
  UIViewControllerHUD::showHudInView(*controller, controller->view(), "正在下载");
  UIViewControllerHUD::showHudInView(*controller, controller->view(), "正在定位");
  // Taken without settling first: the earlier overlay must stop counting as showing as soon as the
  // second one is shown.
  auto shown = shownHUDs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->labelText(), "正在定位");
  EXPECT_EQ(UIViewControllerHUD::HUD(*controller), shown[0]);
  UIViewControllerHUD::hideHud(*controller);
  driver.settle();
  EXPECT_TRUE(shownHUDs().empty());
  EXPECT_EQ(UIViewControllerHUD::HUD(*controller), shown[0]) << "still held after hiding";
}

TEST_F(HudTest, HintsLetTouchesThroughAndEachLeavesTwoSecondsAfterItsStart) {
  // The button fills the window below the hints, so its counter tells whether a tap on a hint got
  // through to what lies under it.
  int taps = 0;
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(0, 0, window->bounds().size.width, window->bounds().size.height));
  button->addAction([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  controller->view()->addSubview(button);
  UIViewControllerHUD::showHint("下载失败");
  // The second hint starts one second after the first. By the advances alone, the first is due to
  // leave at 2.0 and the second at 3.0.
  sandbox.advance(1.0);
  UIViewControllerHUD::showHint("图片无法读取");
  auto hints = shownHUDs();
  ASSERT_EQ(hints.size(), 2u);
  for (auto& hint : hints) {
    EXPECT_EQ(hint->superview().get(), window.get());
    EXPECT_EQ(hint->yOffset(), 180);
    EXPECT_EQ(hint->margin(), 10);
    EXPECT_EQ(hint->mode(), ProgressHUDModeText);
  }
  // Both at the same place, one over the other, 180 points below the middle.
  driver.settle();
  for (auto& hint : hints) {
    EXPECT_NEAR(CGRectGetMidX(hint->boxFrame()), window->bounds().size.width / 2, 1);
    EXPECT_NEAR(CGRectGetMidY(hint->boxFrame()), window->bounds().size.height / 2 + 180, 1);
  }
  // Both boxes are centred on this point, so the tap has to pass through two hints to reach the
  // button.
  ASSERT_TRUE(TouchDriver::tapAt(*window, CGPointMake(window->bounds().size.width / 2,
                                                       window->bounds().size.height / 2 + 180)));
  EXPECT_EQ(taps, 1);
  // This brings the time to 2.05 seconds after the first hint and 1.05 after the second. One timer
  // shared by both, or restarted by the second hint, would not leave exactly the later one.
  sandbox.advance(1.05);
  driver.settle();
  hints = shownHUDs();
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0]->labelText(), "图片无法读取");
  sandbox.advance(1.0);
  driver.settle();
  EXPECT_TRUE(shownHUDs().empty());
  EXPECT_TRUE(driver.findAllByClass<ProgressHUD>({window.get(), true}).empty()) << "hints leave the window";
}

}  // namespace
