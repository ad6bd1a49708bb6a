// A hold on the input bar's record button of a real conversation screen (manual clock, a live tone
// in the microphone): the overlay in the middle of the screen, the voice sent on a release inside,
// nothing on a release outside or a cancelled touch, the too-short text for a second, a recording
// that heard nothing, and a microphone that does not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/chat/EaseMessageViewController.h"
#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "app/chatkit/EaseRecordView.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPendingTransitions.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/chat/KitChatScreen.h"
#include "tests/app/chatkit/GstTestRegistry.h"
#include "tests/support/media/TestTone.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/Phones.h"
#include "tests/support/ui/UIDriver.h"

namespace {

class ChatHoldToTalkTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    (void)kChatKitGstRegistry;
    AVAudioSession::sharedInstance().reset();
    AudioDevices::setInputDescription(kTestToneInput);
    signInBoth();
    screen = EaseMessageViewController::initWithConversationChatter(peer.user, IMConversation::Chat);
    pushOverPlainRoot(driver, screen);
    sandbox.runUntilIdle();
    (void)screen->messageTimeIntervalTag();
    sandbox.runUntilIdle();
    bar = std::dynamic_pointer_cast<EaseChatToolbar>(screen->chatToolbar());
    ASSERT_TRUE(bar);
    overlay = std::dynamic_pointer_cast<EaseRecordView>(bar->recordView());
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
    middle = TouchDriver::centerInRoot(*bar->recordButton());
  }
  void TearDown() override {
    EMCDDeviceManager::sharedInstance().cancelCurrentRecording();
    AudioDevices::reset();
    AVAudioSession::sharedInstance().reset();
    ChatTest::TearDown();
  }

  UIWindow& window() { return *driver.keyWindow(); }
  // A hold too short to record: the overlay that says so, or null when none came.
  std::shared_ptr<ProgressHUD> holdBriefly() {
    {
      TouchDriver::Finger finger(window(), middle);
      finger.hold(0.4);
      finger.up();
    }
    sandbox.runUntil([&] { return ProgressHUD::HUDForView(*screen->view()) != nullptr; });
    return ProgressHUD::HUDForView(*screen->view());
  }
  std::string folder() const { return sandbox.home() + "/Library/appdata/chatbuffer"; }
  std::size_t voiceFiles() const {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder(), error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".amr") ++count;
    }
    return count;
  }

  UIDriver driver;
  std::shared_ptr<EaseMessageViewController> screen;
  std::shared_ptr<EaseChatToolbar> bar;
  std::shared_ptr<EaseRecordView> overlay;
  CGPoint middle;
};

TEST_F(ChatHoldToTalkTest, ReleasedInsideAfterTwoSecondsSendsTheVoice) {
  {
    TouchDriver::Finger finger(window(), middle);
    EXPECT_EQ(overlay->superview().get(), screen->view().get());
    const CGRect bounds = screen->view()->bounds();
    EXPECT_EQ(overlay->center(), CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds))) << "in the middle";
    EXPECT_TRUE(overlay->isTimerRunning());
    EXPECT_TRUE(EMCDDeviceManager::sharedInstance().isRecording());
    finger.hold(2.2);
    finger.up();
  }
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_FALSE(overlay->isTimerRunning());
  ASSERT_TRUE(sandbox.runUntil([&] { return !screen->messsagesSource().empty(); }, 60));
  const IMMessageBody sent = screen->messsagesSource().back()->body();
  EXPECT_EQ(sent.type, IMMessageBody::Voice);
  EXPECT_EQ(sent.duration, 2);
  EXPECT_EQ(std::filesystem::path(sent.localPath).extension(), ".amr");
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->received[0]->body().type, IMMessageBody::Voice);
  EXPECT_EQ(peer.inbox->received[0]->body().duration, 2);
}

// The user let go to send: a chat left before the recording has been converted still sends it.
TEST_F(ChatHoldToTalkTest, AVoiceReleasedJustBeforeTheChatIsLeftIsSentAllTheSame) {
  auto finger = std::make_unique<TouchDriver::Finger>(window(), middle);
  finger->hold(2.2);
  // What a release inside tells the screen, without a turn of the loop after it.
  screen->didFinishRecoingVoiceAction(*overlay);
  std::weak_ptr<EaseMessageViewController> gone = screen;
  screen->navigationController()->popViewControllerAnimated(false);
  UIPendingTransitions::flush();
  screen.reset();
  ASSERT_TRUE(gone.expired()) << "the chat is released before the recording is done";
  finger.reset();
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->received[0]->body().type, IMMessageBody::Voice);
  EXPECT_EQ(peer.inbox->received[0]->body().duration, 2);
}

TEST_F(ChatHoldToTalkTest, ReleasedOutsideOrCancelledSendsNothing) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "released outside");
    {
      TouchDriver::Finger finger(window(), middle);
      finger.hold(1.5);
      if (cancel) {
        finger.cancel();
      } else {
        finger.moveTo(CGPointMake(middle.x, middle.y - 200));
        EXPECT_EQ(overlay->promptLabel()->text(), ChatKitResources::localizedString("message.toolBar.record.loosenCancel"));
        finger.up();
      }
    }
    EXPECT_FALSE(EMCDDeviceManager::sharedInstance().isRecording());
    EXPECT_EQ(overlay->superview(), nullptr);
    sandbox.runUntilIdle();
    EXPECT_TRUE(screen->messsagesSource().empty());
    EXPECT_EQ(voiceFiles(), 0u);
  }
}

TEST_F(ChatHoldToTalkTest, AShortHoldShowsTheTooShortTextForASecondAndSendsNothing) {
  auto hud = holdBriefly();
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), ChatKitResources::localizedString("error.recordTooShort"));
  sandbox.advance(1.05);
  sandbox.runUntilIdle();
  EXPECT_FALSE(hud->isShowing());
  EXPECT_TRUE(screen->messsagesSource().empty());
}

class ChatHoldToTalkOnPhone : public ChatHoldToTalkTest, public testing::WithParamInterface<TestPhone> {
 protected:
  void SetUp() override {
    UIScreen::mainScreen().setModel(GetParam().model);
    ChatHoldToTalkTest::SetUp();
  }
};

// Nothing is under way after a failed recording: its words come alone, with no spinner beside them,
// on each phone.
TEST_P(ChatHoldToTalkOnPhone, ATooShortHoldIsSaidInWordsAlone) {
  auto hud = holdBriefly();
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ProgressHUDModeText);
  driver.settle();
  EXPECT_TRUE(driver.saveScreenPNG(std::string("chat/hold_to_talk_too_short-") + GetParam().name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(EveryPhone, ChatHoldToTalkOnPhone, testing::ValuesIn(kTestPhones),
                         [](const testing::TestParamInfo<TestPhone>& info) { return std::string(info.param.name); });

// A desktop without a sound device records silence: the release says that nothing was heard, for a
// second as the other recording errors do, and sends no voice.
TEST_F(ChatHoldToTalkTest, ARecordingThatHeardNothingSaysSoAndSendsNothing) {
  AudioDevices::setInputDescription("audiotestsrc is-live=true wave=silence");
  {
    TouchDriver::Finger finger(window(), middle);
    EXPECT_TRUE(EMCDDeviceManager::sharedInstance().isRecording());
    finger.hold(3);
    finger.up();
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return ProgressHUD::HUDForView(*screen->view()) != nullptr; }, 60));
  auto hud = ProgressHUD::HUDForView(*screen->view());
  EXPECT_EQ(hud->labelText(), ChatKitResources::localizedString("error.recordNoSound"));
  sandbox.advance(1.05);
  sandbox.runUntilIdle();
  EXPECT_FALSE(hud->isShowing());
  EXPECT_TRUE(screen->messsagesSource().empty());
  EXPECT_EQ(voiceFiles(), 0u);
}

// Only the console is told; the overlay stays until the finger is lifted, and nothing is sent.
TEST_F(ChatHoldToTalkTest, AMicrophoneThatDoesNotOpenRecordsNothing) {
  AudioDevices::setInputDescription("nosuchaudiosource");
  {
    TouchDriver::Finger finger(window(), middle);
    sandbox.runUntilIdle();
    EXPECT_FALSE(EMCDDeviceManager::sharedInstance().isRecording());
    EXPECT_EQ(overlay->superview().get(), screen->view().get());
    finger.hold(1.5);
    finger.up();
  }
  EXPECT_EQ(overlay->superview(), nullptr);
  sandbox.runUntilIdle();
  EXPECT_TRUE(screen->messsagesSource().empty());
}

}  // namespace
