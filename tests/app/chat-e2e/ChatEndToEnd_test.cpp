// Two application instances, two processes, two users of the demo tenant, one real app server and
// one real IM server: the demo user types a text, picks a picture from the album and holds to talk
// in a chat with a colleague; the colleague's instance, on its own device, shows the three rows,
// opens the picture and plays the voice; the demo user's rows then read "read".
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "app/chatkit/EaseRecordView.h"
#include "app/im/ImManager.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/PhoneEntryViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/WelcomeViewController.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Reachability.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chatkit/GstTestRegistry.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

extern char** environ;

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

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The rows of one kind, in the order shown.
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

class ChatEndToEnd : public AppSandboxTest {
 protected:
  void TearDown() override {
    EMCDDeviceManager::sharedInstance().cancelCurrentRecording();
    EMCDDeviceManager::sharedInstance().stopPlaying();
    AudioDevices::reset();
    VTGestureUnlockViewController::removeGestureUnlockView();
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
    ImManager::sharedInstance().logoutIm();
    sandbox.runUntil([] { return !IMClient::sharedClient().isLoggedIn(); });
    ImManager::sharedInstance().setIsImInitSuccess(false);
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    AVAudioSession::sharedInstance().reset();
    UIApplication::sharedApplication().reset();
    NSBundle::mainBundle().clearDeploymentOverrides();
  }

  // This instance's device talks to the given app server and IM server, over plain http.
  void startApplication(const std::string& appHost, int imPort, const std::string& imDomain) {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    NSBundle::mainBundle().overrideDeployment(
        {{"server",
          {{"cloud_domain", "127.0.0.1"},
           {"https_default", false},
           {"hosts", {{"production", appHost}, {"prerelease", appHost}, {"test", appHost}}}}},
         {"im",
          {{"host", "127.0.0.1"}, {"port", imPort}, {"domain", imDomain}, {"muc_domain", "conference." + imDomain}}}});
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
    ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
    ASSERT_TRUE(sandbox.runUntilIdle());
  }

  void waitForTheMainScreenAndIm() {
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }, 60));
    ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
  }

  // The chat with `peer`, opened the way every caller opens one.
  std::shared_ptr<ChatViewController> openChatWith(const std::string& title, const std::string& peer) {
    auto tabs = delegate->tabbarController();
    tabs->setSelectedIndex(1);
    sandbox.runUntilIdle();
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    if (!stack) return nullptr;
    ImManager::sharedInstance().openChat(stack->topViewController(), title, peer, 0, 0, Value());
    driver.settle();
    return std::dynamic_pointer_cast<ChatViewController>(driver.topViewController());
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> delegate;
};

// The demo user's instance; it starts the colleague's instance once its three messages have gone.
TEST_F(ChatEndToEnd, ATextAPictureAndAVoiceReachAColleagueWhoOpensThemAndTheSenderSeesThemRead) {
  if (!variable(kAppHostVariable).empty()) GTEST_SKIP() << "the colleague's process runs the other test";
  ProsodyServer& im = ProsodyServer::shared();
  LocalAppServer::Config config;
  config.extraArguments = im.appServerArguments();
  LocalAppServer server(config);
  ASSERT_NO_FATAL_FAILURE(startApplication(server.host(), im.c2sPort(), im.domain()));

  auto account = std::dynamic_pointer_cast<VTPlatformLoginViewController>(
      std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController())->viewControllers().front());
  ASSERT_TRUE(account);
  ASSERT_TRUE(driver.type(account->txtf_entCode(), LocalAppServer::kDemoEnterprise));
  ASSERT_TRUE(driver.type(account->userCodeField(), LocalAppServer::kDemoAccount));
  ASSERT_TRUE(driver.type(account->passwordField(), server.demoPassword()));
  ASSERT_TRUE(driver.tap(account->loginButton()));
  ASSERT_NO_FATAL_FAILURE(waitForTheMainScreenAndIm());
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
  AudioDevices::setInputDescription("audiotestsrc is-live=true wave=sine freq=300 volume=0.4");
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

  // All three went, in the order made, and show on the sender's screen.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        for (const auto& message : chat->messsagesSource()) {
          if (message->status() != IMMessage::Succeed) return false;
        }
        return true;
      },
      60));
  const auto& sent = chat->messsagesSource();
  EXPECT_EQ(sent[0]->body().type, IMMessageBody::Text);
  EXPECT_EQ(sent[0]->body().text, kTypedText);
  EXPECT_EQ(sent[1]->body().type, IMMessageBody::Image);
  EXPECT_EQ(sent[2]->body().type, IMMessageBody::Voice);
  EXPECT_EQ(sent[2]->body().duration, static_cast<int>(kHeldSeconds));
  for (const auto& message : sent) EXPECT_EQ(message->to(), kColleagueImUser);
  EXPECT_TRUE(driver.saveScreenPNG("chat_e2e/sender_sent.png"));

  // The colleague's device: the same test binary, another process with a home of its own.
  const std::string output = sandbox.path("colleague.log");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kAppHostVariable) + "=" + server.host());
  environment.push_back(std::string(kImPortVariable) + "=" + std::to_string(im.c2sPort()));
  environment.push_back(std::string(kImDomainVariable) + "=" + im.domain());
  environment.push_back(std::string(kSenderVariable) + "=" + sender);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=ChatEndToEnd.TheColleagueSeesOpensAndPlaysThem";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // This instance stays live meanwhile: the read acknowledgements arrive while the colleague reads.
  int status = 0;
  const bool ended = sandbox.runUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 600);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::ifstream in(output);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(ended) << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;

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

  // First sign-in by SMS code, with the first password set on the way in.
  ASSERT_TRUE(driver.tapText(VTPlatformLoginViewController::kPhoneLoginTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(driver.pressAlertButton(LoginByPhoneViewController::kTipButton));
  ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kSmsLoginTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto input = std::dynamic_pointer_cast<InputPhoneViewController>(driver.topViewController());
  ASSERT_TRUE(input);
  ASSERT_TRUE(driver.clear(input->txtf_phone()));
  ASSERT_TRUE(driver.type(input->txtf_phone(), kColleaguePhone));
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto code = std::dynamic_pointer_cast<LoginVerifyCodeViewController>(driver.topViewController());
  ASSERT_TRUE(code);
  ASSERT_TRUE(driver.type(code->txtf_code(), "1234"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto password = std::dynamic_pointer_cast<SetPwdViewController>(driver.topViewController());
  ASSERT_TRUE(password);
  ASSERT_TRUE(driver.type(password->txtf_pwd(), kColleaguePassword));
  ASSERT_TRUE(driver.type(password->txtf_pwd_confirm(), kColleaguePassword));
  ASSERT_TRUE(driver.tap(password->btnNextStep()));
  ASSERT_NO_FATAL_FAILURE(waitForTheMainScreenAndIm());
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
  ASSERT_TRUE(sandbox.runUntil([&] { return isReadAcked(voice); }, 60));
  EXPECT_FALSE(EMCDDeviceManager::sharedInstance().isPlaying());
  EXPECT_EQ(EaseMessageReadManager::defaultManager().audioMessageModel(), nullptr);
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
