// The chat screen's input: typed text through the bar, mentions picked and deleted whole, big
// emotions, the microphone's refusal, voice rows fetched by a tap and acknowledged as a tap plays
// them, and the photo picker's size limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/chat/EaseMessageViewController.h"
#include "app/chat/EaseSDKHelper.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "app/chatkit/EaseFaceView.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageReadManager.h"
#include "platform/audio/AmrNb.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// GStreamer keeps its registry in the build tree's test output.
const bool kRegistry = ::setenv("GST_REGISTRY", testOutputPath("gstreamer-registry.bin").c_str(), 1) == 0;

// Picks the member the test names, at once.
class PickingDelegate final : public EaseMessageViewControllerDelegate {
 public:
  bool selectAtTarget(EaseMessageViewController&, AtTargetCompletion completion) override {
    ++asked;
    completion(pick);
    return true;
  }
  std::optional<EaseAtTarget> pick;
  int asked = 0;
};

class ChatInputTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    (void)kRegistry;
    AVAudioSession::sharedInstance().reset();
    AudioDevices::setOutputDescription("fakesink sync=false");
  }
  void TearDown() override {
    EMCDDeviceManager::sharedInstance().stopPlaying();
    AudioDevices::reset();
    AVAudioSession::sharedInstance().reset();
    ChatTest::TearDown();
  }
  std::shared_ptr<EaseMessageViewController> open(const std::string& id, int type = IMConversation::Chat) {
    auto screen = EaseMessageViewController::initWithConversationChatter(id, type);
    auto navigation = UINavigationController::create(UIViewController::create());
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    navigation->pushViewController(screen, false);
    sandbox.runUntilIdle();
    (void)screen->messageTimeIntervalTag();
    sandbox.runUntilIdle();
    return screen;
  }
  static EaseChatToolbar& bar(const std::shared_ptr<EaseMessageViewController>& screen) {
    return *std::dynamic_pointer_cast<EaseChatToolbar>(screen->chatToolbar());
  }
  // A voice of the file at `path` from the peer, arrived on the open screen (not fetched yet).
  IMMessagePtr receiveVoice(const std::shared_ptr<EaseMessageViewController>& screen, const std::string& path) {
    sendFrom(peer, me.user, IMMessageBody::voiceBody(path, "audio", 1));
    EXPECT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 1; }, 60));
    (void)screen->messageTimeIntervalTag();
    sandbox.runUntilIdle();
    return screen->messsagesSource().empty() ? nullptr : screen->messsagesSource()[0];
  }
  // The newest message row, as the table shows it now.
  static IMessageModelPtr lastRow(const std::shared_ptr<EaseMessageViewController>& screen) {
    IMessageModelPtr found;
    for (const auto& row : screen->dataArray()) {
      if (const auto* model = std::any_cast<IMessageModelPtr>(&row)) found = *model;
    }
    return found;
  }
  // Taps the voice row once to fetch its file, waiting until it is here.
  void fetchByTap(const std::shared_ptr<EaseMessageViewController>& screen, const IMMessagePtr& message) {
    screen->messageCellSelected(lastRow(screen));
    EXPECT_TRUE(sandbox.runUntil([&] { return NSFileManager::defaultManager().fileExistsAtPath(message->body().localPath); }, 60));
    sandbox.runUntilIdle();
  }
  UIDriver driver;
};

TEST_F(ChatInputTest, TheReturnKeySendsTheTypedText) {
  signInBoth();
  auto screen = open(peer.user);
  EXPECT_EQ(bar(screen).frame().origin.y + bar(screen).frame().size.height, screen->view()->frame().size.height);
  EXPECT_EQ(screen->tableView()->frame().size.height, screen->view()->frame().size.height - EaseChatToolbar::defaultHeight());
  driver.type(bar(screen).inputTextView(), "明天见\n");
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->received[0]->body().text, "明天见");
  EXPECT_TRUE(driver.saveScreenPNG("chat/typed.png"));
}

// Emotion panel, input bar and screen as the user meets them: an emoji tapped in the panel goes
// into the text, the panel's send button sends it, and it leaves as its text code.
TEST_F(ChatInputTest, AnEmojiTappedInThePanelIsSentByThePanelsSendButtonAsItsCode) {
  signInBoth();
  auto screen = open(peer.user);
  ASSERT_TRUE(driver.tap(bar(screen).faceButton()));
  auto panel = std::dynamic_pointer_cast<EaseFaceView>(bar(screen).faceView());
  ASSERT_TRUE(panel);
  ASSERT_TRUE(UIDriver::isVisible(*panel));
  auto cell = std::dynamic_pointer_cast<EaseCollectionViewCell>(
      panel->facialView()->collectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
  ASSERT_TRUE(cell && cell->emotion());
  ASSERT_TRUE(driver.tap(cell->imageButton()));
  EXPECT_EQ(bar(screen).inputTextView()->text(), cell->emotion()->emotionId);
  ASSERT_TRUE(driver.tap(panel->sendButton()));
  EXPECT_EQ(bar(screen).inputTextView()->text(), "");
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->received[0]->body().text, "[):]") << "the first emoji of the panel travels as its code";
}

TEST_F(ChatInputTest, AMentionIsInsertedByThePickAndDeletedWhole) {
  signInBoth();
  auto screen = open("g-mention", IMConversation::GroupChat);
  auto picker = std::make_shared<PickingDelegate>();
  picker->pick = EaseAtTarget{"u7", "nam"};
  screen->setDelegate(picker);
  auto& input = *bar(screen).inputTextView();
  input.setText("hi ");
  EXPECT_TRUE(screen->didInputAtInLocation(3));
  EXPECT_EQ(picker->asked, 1);
  EXPECT_EQ(input.text(), "hi @nam ");
  ASSERT_EQ(screen->atTargets().size(), 1u);
  // Deleting inside the text never removes a mention; the trailing space removes "@nam " whole.
  EXPECT_FALSE(screen->didDeleteCharacterFromLocation(5));
  EXPECT_TRUE(screen->didDeleteCharacterFromLocation(7));
  EXPECT_EQ(input.text(), "hi ");
  EXPECT_TRUE(screen->atTargets().empty());

  // One-to-one chats type a plain "@".
  auto single = open(peer.user);
  single->setDelegate(picker);
  EXPECT_FALSE(single->didInputAtInLocation(0));
  EXPECT_EQ(picker->asked, 1);
}

TEST_F(ChatInputTest, APickedMentionGoesOutInTheAtList) {
  signInBoth();
  auto screen = open("g-list", IMConversation::GroupChat);
  screen->atTargets() = {{"u1", "k1"}, {"u2", "k2"}};
  screen->didSendText("@k2 hi @k1");
  ASSERT_EQ(screen->messsagesSource().size(), 1u);
  EXPECT_EQ(screen->messsagesSource()[0]->ext(),
            std::optional<Value>(Value{{"em_at_list", Value::array({"u2", "u1"})}}));
  EXPECT_TRUE(screen->atTargets().empty());
}

TEST_F(ChatInputTest, ABigEmotionSendsItsTitleWithItsExt) {
  signInBoth();
  auto screen = open(peer.user);
  auto emotion = std::make_shared<EaseEmotion>("[微笑]", "em_smile", "", "", "", EMEmotionGif);
  screen->didSendTextWithExt("typed text", {{"em_emotion", emotion}});
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->received[0]->body().text, "[微笑]");
  EXPECT_EQ(peer.inbox->received[0]->ext(),
            std::optional<Value>(Value{{"em_expression_id", "em_smile"}, {"em_is_big_expression", true}}));
}

// A dictionary without an emotion goes out as the text's extension; what is not plain data stays behind.
TEST_F(ChatInputTest, ATextWithADictionarySendsTheDictionaryAsItsExt) {
  signInBoth();
  auto screen = open(peer.user);
  struct NotData {};
  screen->didSendTextWithExt("看这个", {{"card", Value{{"id", 7}}},
                                        {"kind", std::string("house")},
                                        {"urgent", true},
                                        {"screen", NotData{}}});
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->received[0]->body().text, "看这个");
  EXPECT_EQ(peer.inbox->received[0]->ext(),
            std::optional<Value>(Value{{"card", {{"id", 7}}}, {"kind", "house"}, {"urgent", true}}));
}

TEST_F(ChatInputTest, ARefusedMicrophoneShowsTheAlertWhoseSettingsButtonOpensSettings) {
  signInBoth();
  auto screen = open(peer.user);
  AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Denied);
  ASSERT_TRUE(screen->recordView());
  screen->didStartRecordingVoiceAction(*screen->recordView());
  EXPECT_EQ(driver.alertTitle(), "无法录音");
  EXPECT_FALSE(EMCDDeviceManager::sharedInstance().isRecording());
  EXPECT_NE(screen->recordView()->superview().get(), screen->view().get());
  driver.pressAlertButton("设置");
  const auto opened = UIApplication::sharedApplication().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back(), UIApplicationOpenSettingsURLString);
}

// An undecided microphone asks the user, who answers on a worker after the request has returned:
// the answer must not land in the finished call (the sanitizer build catches a write there), and
// it counts from the next request on.
TEST_F(ChatInputTest, AMicrophoneDecidedAfterTheRequestCountsFromTheNextOneOn) {
  signInBoth();
  auto screen = open(peer.user);
  AVAudioSession& session = AVAudioSession::sharedInstance();
  session.setDeviceRecordPermission(AVAudioSessionRecordPermission::Undetermined);
  session.setUserAnswer(false);
  EXPECT_TRUE(screen->_canRecord());
  // Once idle, the worker has answered.
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(session.recordPermission(), AVAudioSessionRecordPermission::Denied);
  EXPECT_FALSE(screen->_canRecord());
}

TEST_F(ChatInputTest, AVoiceNotHereIsFetchedByATapAndAcknowledgedAsATapPlaysIt) {
  signInBoth();
  auto screen = open(peer.user);
  std::vector<std::int16_t> tone(8000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.1));
  const std::string amr = sandbox.path("voice.amr");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(amr, AmrNb::encode(tone.data(), tone.size())));
  const IMMessagePtr message = receiveVoice(screen, amr);
  ASSERT_TRUE(message && lastRow(screen));
  // The first tap fetches the voice; nothing plays and nothing is acknowledged yet.
  fetchByTap(screen, message);
  EXPECT_FALSE(EaseMessageReadManager::defaultManager().audioMessageModel()) << "a fetched voice waits for a tap";
  EXPECT_FALSE(message->isReadAcked());
  EXPECT_FALSE(screen->scrollToBottomWhenAppear());
  // The next tap plays it, acknowledged as it starts.
  screen->messageCellSelected(lastRow(screen));
  EXPECT_TRUE(message->isReadAcked());
  ASSERT_TRUE(sandbox.runUntil([&] { return !peer.inbox->read.empty(); }, 60));
  EXPECT_EQ(peer.inbox->read[0]->body().type, IMMessageBody::Voice);

  // The played mark changes the stored ext alone: the message the open screen marked read stays read,
  // so the conversation list shows no badge for it.
  sandbox.runUntilIdle();
  const auto stored = me.im->chatManager().getMessageWithMessageId(message->messageId());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->isRead());
  EXPECT_TRUE(EaseMessageModel::initWithMessage(stored)->isMediaPlayed);
  EXPECT_EQ(me.im->chatManager().getConversation(peer.user, IMConversation::Chat, false)->unreadMessagesCount(), 0);
}

// Opening a voice is reading it, as with a picture: whether it then plays is the player's.
TEST_F(ChatInputTest, AVoiceIsAcknowledgedWhenOpenedEvenIfItCannotPlay) {
  signInBoth();
  auto screen = open(peer.user);
  const std::string junk = sandbox.path("junk.amr");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(junk, std::string("not a voice")));
  const IMMessagePtr message = receiveVoice(screen, junk);
  ASSERT_TRUE(message && lastRow(screen));
  fetchByTap(screen, message);
  screen->messageCellSelected(lastRow(screen));
  ASSERT_TRUE(sandbox.runUntil([&] { return !peer.inbox->read.empty(); }, 60));
  ASSERT_TRUE(sandbox.runUntil([&] { return !EaseMessageReadManager::defaultManager().audioMessageModel(); }, 60));
}

TEST_F(ChatInputTest, ARefusedAlbumOnlyShowsItsAlert) {
  signInBoth();
  auto screen = open(peer.user);
  auto more = std::dynamic_pointer_cast<EaseChatBarMoreView>(screen->chatBarMoreView());
  ASSERT_TRUE(more);
  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusDenied);
  screen->moreViewPhotoAction(*more);
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。");
  driver.pressAlertButton("好的");
  EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
  EXPECT_FALSE(screen->presentedViewController());
}

// The picker lies over the chat, which stays beneath it: a voice's proximity sensor stays on and no
// appearance comes when it closes. What arrives meanwhile waits, neither acknowledged nor marked
// read; however the picker goes (cancelled, a picture picked, or closed by the notification) the
// chat counts as shown again: the peer hears that it was read and nothing stays unread.
TEST_F(ChatInputTest, WhatArrivedWhileThePickerWasOpenIsReadOnceItClosesHoweverItCloses) {
  signInBoth();
  auto screen = open(peer.user);
  auto more = std::dynamic_pointer_cast<EaseChatBarMoreView>(screen->chatBarMoreView());
  ASSERT_TRUE(more);
  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
  ASSERT_TRUE(PHPhotoLibrary::saveImageData(UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor(), {40, 30}))));
  auto& device = EMCDDeviceManager::sharedInstance();
  enum class Road { Cancelled, Picked, Notified };
  for (Road road : {Road::Cancelled, Road::Picked, Road::Notified}) {
    SCOPED_TRACE(static_cast<int>(road));
    ASSERT_TRUE(device.enableProximitySensor());
    screen->setScrollToBottomWhenAppear(false);
    screen->moreViewPhotoAction(*more);
    sandbox.runUntilIdle();
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->modalPresentationStyle(), UIModalPresentationOverFullScreen);
    EXPECT_TRUE(screen->view()->window());
    EXPECT_TRUE(device.isProximitySensorEnabled());
    EXPECT_FALSE(screen->isViewDidAppear());
    EXPECT_FALSE(bar(screen).isViewAppear());
    EXPECT_TRUE(EaseSDKHelper::shareHelper().isShowingimagePicker());

    const std::size_t shown = screen->messsagesSource().size();
    const std::size_t acknowledged = peer.inbox->read.size();
    const auto arrived = sendFrom(peer, me.user, IMMessageBody::textBody("看到了吗"));
    ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == shown + 1; }, 60));
    sandbox.runUntilIdle();
    auto conversation = me.im->chatManager().getConversation(peer.user, IMConversation::Chat, false);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->unreadMessagesCount(), 1) << "not read while the picker covers the chat";

    switch (road) {
      case Road::Cancelled:
        picker->cancel();
        break;
      case Road::Picked:
        ASSERT_TRUE(driver.tap(driver.findByAccessibilityId("photo.0")));
        break;
      case Road::Notified:
        NSNotificationCenter::defaultCenter().postNotificationName("hideImagePicker");
        break;
    }
    driver.settle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(screen->isViewDidAppear());
    EXPECT_TRUE(bar(screen).isViewAppear());
    EXPECT_FALSE(EaseSDKHelper::shareHelper().isShowingimagePicker());
    EXPECT_FALSE(screen->scrollToBottomWhenAppear()) << "no appearing again";
    EXPECT_EQ(conversation->unreadMessagesCount(), 0);
    ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->read.size() > acknowledged; }, 60));
    EXPECT_EQ(peer.inbox->read.back()->messageId(), arrived->messageId());
    device.disableProximitySensor();
  }
}

}  // namespace
