// Two application instances, two processes, two users of the demo tenant, one real app server and
// one real IM server: the demo user types a text, picks a picture from the album and holds to talk
// in a chat with a colleague; the colleague's instance, on its own device, shows the three rows,
// opens the picture and plays the voice; the demo user's rows then read "read".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/chat/ChatViewController.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "app/chatkit/EaseMessageCell.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageReadManager.h"
#include "app/im/ImManager.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chatkit/GstTestRegistry.h"
#include "tests/app/im-e2e/EndToEndFixture.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/media/TestTone.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/ui/TouchDriver.h"

namespace {

// Colleague 9 of the demo tenant (IM name "im10009", 刘芳), who signs in by SMS code and sets a first password.
constexpr const char* kColleaguePhone = "13910001233";
constexpr const char* kColleagueImUser = "im10009";
constexpr const char* kColleagueName = "刘芳";
constexpr const char* kColleaguePassword = "Fan2026pass";
constexpr const char* kTypedText = "下午三点在3号会议室开会";
// The album's picture: wider than high, so a turned or cropped copy shows.
constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;
constexpr double kHeldSeconds = 2.2;

// What the colleague's process is told by the demo user's.
constexpr const char* kAppHostVariable = "CHENGFAN_CHAT_E2E_APP_HOST";
constexpr const char* kImPortVariable = "CHENGFAN_CHAT_E2E_IM_PORT";
constexpr const char* kImDomainVariable = "CHENGFAN_CHAT_E2E_IM_DOMAIN";
constexpr const char* kSenderVariable = "CHENGFAN_CHAT_E2E_SENDER";

using endtoend::variable;

// The message rows (time rows left out), in the order shown.
std::vector<IMessageModelPtr> modelsOf(const EaseMessageViewController& screen) {
  std::vector<IMessageModelPtr> out;
  for (const auto& row : screen.dataArray()) {
    if (const auto* model = std::any_cast<IMessageModelPtr>(&row); model && *model) out.push_back(*model);
  }
  return out;
}

IMessageModelPtr modelOfKind(const EaseMessageViewController& screen, int kind) {
  for (const auto& model : modelsOf(screen)) {
    if (model->bodyType() == kind) return model;
  }
  return nullptr;
}

// The cell showing the row of a model, when it is on screen.
std::shared_ptr<EaseMessageCell> cellOf(const EaseMessageViewController& screen, const IMessageModelPtr& model) {
  const auto& rows = screen.dataArray();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto* row = std::any_cast<IMessageModelPtr>(&rows[i]);
    if (!row || !*row || (*row)->messageId() != model->messageId()) continue;
    return std::dynamic_pointer_cast<EaseMessageCell>(
        screen.tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<NSInteger>(i), 0)));
  }
  return nullptr;
}

// The stored copy of a message, as the kit now has it.
IMMessagePtr stored(const std::string& messageId) {
  return IMClient::sharedClient().chatManager().getMessageWithMessageId(messageId);
}

bool isReadAcked(const IMessageModelPtr& model) {
  auto message = model ? stored(model->messageId()) : nullptr;
  return message && message->isReadAcked();
}

class ChatEndToEnd : public endtoend::EndToEndTest {
 protected:
  void TearDown() override {
    EMCDDeviceManager::sharedInstance().cancelCurrentRecording();
    EMCDDeviceManager::sharedInstance().stopPlaying();
    AudioDevices::reset();
    AVAudioSession::sharedInstance().reset();
    EndToEndTest::TearDown();
  }

  // The chat with `peer`, opened the way every caller opens one.
  std::shared_ptr<ChatViewController> openChatWith(const std::string& title, const std::string& peer) {
    auto stack = workbenchStack();
    if (!stack) return nullptr;
    ImManager::sharedInstance().openChat(stack->topViewController(), title, peer, 0, 0, Value());
    driver.settle();
    return top<ChatViewController>();
  }
};

// The demo user's instance; it starts the colleague's instance once its three messages have gone.
TEST_F(ChatEndToEnd, ATextAPictureAndAVoiceReachAColleagueWhoOpensThemAndTheSenderSeesThemRead) {
  if (!variable(kAppHostVariable).empty()) GTEST_SKIP() << "the colleague's process runs the other test";
  ProsodyServer& im = ProsodyServer::shared();
  LocalAppServer::Config config;
  config.extraArguments = im.appServerArguments();
  LocalAppServer server(config);
  ASSERT_NO_FATAL_FAILURE(startApplication(server.host(), im.c2sPort(), im.domain()));

  ASSERT_NO_FATAL_FAILURE(signInAsTheDemoUser(server));
  const std::string sender = ImManager::sharedInstance().getCurrentUsername();
  ASSERT_FALSE(sender.empty());

  auto chat = openChatWith(kColleagueName, kColleagueImUser);
  ASSERT_TRUE(chat);
  auto bar = std::dynamic_pointer_cast<EaseChatToolbar>(chat->chatToolbar());
  ASSERT_TRUE(bar) << "the chat kit's input bar";

  // The text, sent with the return key.
  ASSERT_TRUE(driver.type(bar->inputTextView(), kTypedText));
  ASSERT_TRUE(driver.type(bar->inputTextView(), "\n"));
  EXPECT_EQ(bar->inputTextView()->text(), "");

  // The picture, from the album through the more panel.
  ASSERT_TRUE(PHPhotoLibrary::saveImage(UIImage::imageWithColor(UIColor::redColor(), {kPictureWidth, kPictureHeight})));
  ASSERT_TRUE(driver.tap(bar->moreButton()));
  auto more = std::dynamic_pointer_cast<EaseChatBarMoreView>(bar->moreView());
  ASSERT_TRUE(more);
  ASSERT_TRUE(driver.tap(more->photoButton()));
  ASSERT_TRUE(std::dynamic_pointer_cast<UIImagePickerController>(driver.presentedViewController()));
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityId("photo.0")));
  driver.settle();
  EXPECT_FALSE(driver.presentedViewController()) << "the picker closes";
  EXPECT_TRUE(chat->isViewDidAppear());

  // The voice: held on the record button while a live tone plays into the microphone.
  AudioDevices::setInputDescription(kTestToneInput);
  ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
  ASSERT_TRUE(UIDriver::isVisible(*bar->recordButton()));
  {
    TouchDriver::Finger finger(*delegate->window(), TouchDriver::centerInRoot(*bar->recordButton()));
    ASSERT_TRUE(finger.isDown());
    ASSERT_TRUE(EMCDDeviceManager::sharedInstance().isRecording());
    ASSERT_TRUE(sandbox.runUntil([] { return EMCDDeviceManager::sharedInstance().emPeekRecorderVoiceMeter() > 0.05; }));
    finger.hold(kHeldSeconds);
    finger.up();
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return chat->messsagesSource().size() == 3; }, 60));

  // All three went, in the order made, and show on the sender's screen. The colleague is away: no
  // receipt answers, so the server confirms each once the kit's receipt wait has passed on the clock
  // (the voice is written only after its file went up).
  const auto allWent = [&] {
    for (const auto& message : chat->messsagesSource()) {
      if (message->status() != IMMessage::Succeed) return false;
    }
    return true;
  };
  for (int step = 0; step < 40 && !allWent(); ++step) {
    sandbox.advance(0.5);
    sandbox.runUntil(allWent, 3);
  }
  ASSERT_TRUE(allWent());
  const auto& sent = chat->messsagesSource();
  EXPECT_EQ(sent[0]->body().type, IMMessageBody::Text);
  EXPECT_EQ(sent[0]->body().text, kTypedText);
  EXPECT_EQ(sent[1]->body().type, IMMessageBody::Image);
  EXPECT_EQ(sent[2]->body().type, IMMessageBody::Voice);
  EXPECT_EQ(sent[2]->body().duration, static_cast<int>(kHeldSeconds));
  for (const auto& message : sent) EXPECT_EQ(message->to(), kColleagueImUser);
  EXPECT_TRUE(driver.saveScreenPNG("chat_e2e/sender_sent.png"));

  // The colleague's device: the same test binary, another process with a home of its own. This
  // instance stays live meanwhile: the read acknowledgements arrive while the colleague reads.
  const endtoend::SecondDevice colleague =
      runSecondDevice("ChatEndToEnd.TheColleagueSeesOpensAndPlaysThem",
                      {std::string(kAppHostVariable) + "=" + server.host(),
                       std::string(kImPortVariable) + "=" + std::to_string(im.c2sPort()),
                       std::string(kImDomainVariable) + "=" + im.domain(),
                       std::string(kSenderVariable) + "=" + sender});
  ASSERT_TRUE(colleague.passed) << colleague.log;

  // Each of the three rows now shows "read", and only that.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        const auto models = modelsOf(*chat);
        if (models.size() != 3) return false;
        for (const auto& model : models) {
          if (!model->isMessageRead()) return false;
        }
        return true;
      },
      60));
  sandbox.runUntilIdle();
  for (const auto& model : modelsOf(*chat)) {
    SCOPED_TRACE(model->bodyType());
    auto cell = cellOf(*chat, model);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(UIDriver::isVisible(*cell->hasRead()));
    EXPECT_EQ(cell->hasRead()->text(), "已读");
    EXPECT_FALSE(UIDriver::isVisible(*cell->statusButton())) << "no resend for a delivered message";
  }
  EXPECT_TRUE(driver.saveScreenPNG("chat_e2e/sender_read.png"));
}

// The colleague's instance; only run by the test above, in its own process.
TEST_F(ChatEndToEnd, TheColleagueSeesOpensAndPlaysThem) {
  const std::string appHost = variable(kAppHostVariable);
  if (appHost.empty()) GTEST_SKIP() << "started by the sending test";
  AudioDevices::setOutputDescription("fakesink sync=false");
  ASSERT_NO_FATAL_FAILURE(
      startApplication(appHost, std::stoi(variable(kImPortVariable)), variable(kImDomainVariable)));

  ASSERT_NO_FATAL_FAILURE(signInFirstTimeBySms(kColleaguePhone, kColleaguePassword));
  ASSERT_EQ(ImManager::sharedInstance().getCurrentUsername(), kColleagueImUser);

  // The three messages, kept for this device while it was away, are in the conversation.
  const std::string sender = variable(kSenderVariable);
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto conversation = IMClient::sharedClient().chatManager().getConversation(sender, 0, false);
        return conversation && conversation->loadMessagesSync("", 10).size() == 3;
      },
      60));

  auto chat = openChatWith("演示用户", sender);
  ASSERT_TRUE(chat);
  ASSERT_TRUE(sandbox.runUntil([&] { return modelsOf(*chat).size() == 3; }, 60));
  auto text = modelOfKind(*chat, IMMessageBody::Text);
  auto picture = modelOfKind(*chat, IMMessageBody::Image);
  auto voice = modelOfKind(*chat, IMMessageBody::Voice);
  ASSERT_TRUE(text && picture && voice);

  // Shown: the text as typed, the picture's thumbnail fetched and drawn, the voice's length with
  // its not-yet-played mark.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto row = modelOfKind(*chat, IMMessageBody::Image);
        return row && row->firstMessageBody().thumbnailDownloadStatus == IMMessageBody::Succeed &&
               row->thumbnailImage;
      },
      60));
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto row = modelOfKind(*chat, IMMessageBody::Voice);
        return row && row->firstMessageBody().downloadStatus == IMMessageBody::Succeed;
      },
      60));
  sandbox.runUntilIdle();
  picture = modelOfKind(*chat, IMMessageBody::Image);
  voice = modelOfKind(*chat, IMMessageBody::Voice);
  auto textCell = cellOf(*chat, text);
  auto pictureCell = cellOf(*chat, picture);
  auto voiceCell = cellOf(*chat, voice);
  ASSERT_TRUE(textCell && pictureCell && voiceCell);
  EXPECT_EQ(textCell->bubbleView()->textLabel->text(), kTypedText);
  ASSERT_TRUE(pictureCell->bubbleView()->imageView->image());
  EXPECT_NE(pictureCell->bubbleView()->imageView->image()->pixelWidth(), 0);
  EXPECT_EQ(voiceCell->bubbleView()->voiceDurationLabel->text(), std::to_string(static_cast<int>(kHeldSeconds)) + "''");
  EXPECT_TRUE(UIDriver::isVisible(*voiceCell->bubbleView()->isReadView));
  EXPECT_TRUE(driver.saveScreenPNG("chat_e2e/colleague_shown.png"));

  // A shown text is acknowledged at once; a picture and a voice only once opened.
  ASSERT_TRUE(sandbox.runUntil([&] { return isReadAcked(text); }, 30));
  EXPECT_FALSE(isReadAcked(picture));
  EXPECT_FALSE(isReadAcked(voice));

  // The picture: a tap fetches it whole and shows it full screen, as the sender picked it.
  ASSERT_TRUE(driver.tap(pictureCell->bubbleView()));
  std::shared_ptr<PhotoBrowser> browser;
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto stack = std::dynamic_pointer_cast<UINavigationController>(driver.presentedViewController());
        browser = stack ? std::dynamic_pointer_cast<PhotoBrowser>(stack->topViewController()) : nullptr;
        return browser && browser->imageView()->image();
      },
      60));
  driver.settle();
  const auto shownPicture = browser->imageView()->image();
  EXPECT_EQ(shownPicture->pixelWidth(), kPictureWidth);
  EXPECT_EQ(shownPicture->pixelHeight(), kPictureHeight);
  const UIColor middle = shownPicture->colorAtPixel(kPictureWidth / 2, kPictureHeight / 2);
  EXPECT_NEAR(middle.red(), 1.0, 0.05);
  EXPECT_NEAR(middle.green(), 0.0, 0.05);
  EXPECT_TRUE(isReadAcked(picture));
  EXPECT_FALSE(isReadAcked(voice));
  EXPECT_TRUE(driver.saveScreenPNG("chat_e2e/colleague_picture.png"));
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(sandbox.runUntil([&] { return !driver.presentedViewController(); }));

  // The voice: a tap plays it through to its end; then it counts as played and read.
  voiceCell = cellOf(*chat, modelOfKind(*chat, IMMessageBody::Voice));
  ASSERT_TRUE(voiceCell);
  ASSERT_TRUE(driver.tap(voiceCell->bubbleView()));
  // The read goes out when playing starts; its answer can come back before the end on a busy machine.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        return isReadAcked(voice) && !EMCDDeviceManager::sharedInstance().isPlaying() &&
               EaseMessageReadManager::defaultManager().audioMessageModel() == nullptr;
      },
      60));
  auto played = stored(voice->messageId());
  ASSERT_TRUE(played && played->ext());
  EXPECT_EQ(played->ext()->value("isPlayed", false), true);
  const std::string amr = played->body().localPath;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(amr).replace_extension(".wav")))
      << "played through its wave copy: " << amr;
  sandbox.runUntilIdle();
  voiceCell = cellOf(*chat, modelOfKind(*chat, IMMessageBody::Voice));
  ASSERT_TRUE(voiceCell);
  EXPECT_FALSE(UIDriver::isVisible(*voiceCell->bubbleView()->isReadView));
  EXPECT_TRUE(driver.saveScreenPNG("chat_e2e/colleague_played.png"));
}

}  // namespace
