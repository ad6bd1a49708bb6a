// Two instances, two processes, one real IM server: this one sends a text, a picture and a voice
// note from its chat screen; the other (the same test binary, started by this test with a home of
// its own) shows them, opens the picture and plays the voice; this one then sees all three read.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/chat/ChatViewController.h"
#include "app/chatkit/EaseMessageModel.h"
#include "platform/audio/AmrNb.h"
#include "platform/audio/AudioDevices.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/support/foundation/ChildTest.h"
#include "tests/support/ui/UIDriver.h"

namespace {

constexpr const char* kPortVariable = "CHAT_E2E_IM_PORT";
constexpr const char* kDomainVariable = "CHAT_E2E_IM_DOMAIN";
constexpr const char* kUserVariable = "CHAT_E2E_USER";
constexpr const char* kPasswordVariable = "CHAT_E2E_PASSWORD";
constexpr const char* kSenderVariable = "CHAT_E2E_SENDER";
constexpr const char* kReadyVariable = "CHAT_E2E_READY";

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<IMessageModelPtr> models(const EaseMessageViewController& screen) {
  std::vector<IMessageModelPtr> out;
  for (const auto& row : screen.dataArray()) {
    if (const auto* model = std::any_cast<IMessageModelPtr>(&row)) out.push_back(*model);
  }
  return out;
}

class ChatEndToEnd : public ChatTest {
 protected:
  std::shared_ptr<ChatViewController> openChat(const std::string& with) {
    ChatViewController::registerChatScreen();
    auto root = UIViewController::create();
    auto navigation = UINavigationController::create(root);
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    ImManager::sharedInstance().openChat(root, with, with, 0, 0, Value());
    sandbox.runUntilIdle();
    return std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  }
  UIDriver driver;
};

TEST_F(ChatEndToEnd, TheOtherInstanceShowsOpensAndPlaysWhatThisOneSends) {
  signInBoth();
  // The other instance is the peer's device: its client here signs out so the account is free.
  peer.im->logout(false);
  const std::string ready = sandbox.path("ready");
  const std::string output = sandbox.path("other.log");
  const pid_t child = spawnChildTest(
      "ChatEndToEnd.OtherInstance",
      {std::string(kPortVariable) + "=" + std::to_string(ProsodyServer::shared().c2sPort()),
       std::string(kDomainVariable) + "=" + ProsodyServer::shared().domain(),
       std::string(kUserVariable) + "=" + peer.user, std::string(kPasswordVariable) + "=" + peer.password,
       std::string(kSenderVariable) + "=" + me.user, std::string(kReadyVariable) + "=" + ready},
      output);
  ASSERT_GT(child, 0);
  const auto log = [&] {
    std::ifstream in(output);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const bool otherReady =
      sandbox.runUntil([&] { return NSFileManager::defaultManager().fileExistsAtPath(ready); }, 120);
  if (!otherReady) {
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << log();
  }

  auto chat = openChat(peer.user);
  ASSERT_TRUE(chat);
  chat->didSendText("你好，看图听音");
  chat->sendImageMessage(UIImage::imageWithColor(UIColor::orangeColor(), {60, 40}));
  std::vector<std::int16_t> tone(8000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(6000 * std::sin(i * 0.05));
  const std::string amr = sandbox.path("note.amr");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(amr, AmrNb::encode(tone.data(), tone.size())));
  chat->sendVoiceMessageWithLocalPath(amr, 1);

  const bool allRead = sandbox.runUntil(
      [&] {
        const auto shown = models(*chat);
        if (shown.size() != 3) return false;
        for (const auto& model : shown) {
          if (!model->message()->isReadAcked()) return false;
        }
        return true;
      },
      120);
  int status = 0;
  if (!allRead) ::kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::string states;
  for (const auto& model : models(*chat)) {
    states += std::to_string(model->bodyType()) + ":" + std::to_string(model->messageStatus()) + ":" +
              std::to_string(model->message()->isReadAcked()) + " ";
  }
  EXPECT_TRUE(allRead) << states << log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
  EXPECT_NE(log().find("[  PASSED  ] 1 test"), std::string::npos) << log();
  EXPECT_TRUE(driver.saveScreenPNG("chat/e2e-sender.png"));
}

// The other instance; only run by the test above, in its own process.
TEST_F(ChatEndToEnd, OtherInstance) {
  if (variable(kUserVariable).empty()) GTEST_SKIP() << "started by the end-to-end test";
  AudioDevices::setOutputDescription("fakesink sync=false");
  me.user = variable(kUserVariable);
  me.password = variable(kPasswordVariable);
  me.im = IMClient::create();
  ASSERT_FALSE(me.im->initializeSDKWithOptions(ProsodyServer::clientOptions(
      variable(kDomainVariable), std::stoi(variable(kPortVariable)), sandbox.path("im"))));
  IMResult error;
  std::thread([&] { error = me.im->login(me.user, me.password); }).join();
  ASSERT_FALSE(error) << error->errorDescription;
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setObject(me.user, ImManager::kImUserIdKey);
  defaults.setObject(true, ImManager::kImEnableKey);
  ImManager::sharedInstance().setClientForTesting(me.im.get());
  ImManager::sharedInstance().setIsImInitSuccess(true);

  const std::string sender = variable(kSenderVariable);
  auto chat = openChat(sender);
  ASSERT_TRUE(chat);
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(variable(kReadyVariable), std::string("1")));
  ASSERT_TRUE(sandbox.runUntil([&] { return models(*chat).size() == 3; }, 120));
  const auto of = [&](int kind) -> IMessageModelPtr {
    for (const auto& model : models(*chat)) {
      if (model->bodyType() == kind) return model;
    }
    return nullptr;
  };
  ASSERT_TRUE(of(IMMessageBody::Text) && of(IMMessageBody::Image) && of(IMMessageBody::Voice));
  EXPECT_EQ(of(IMMessageBody::Text)->text, "你好，看图听音");
  // The text is read as soon as it is on the shown screen; the picture and the voice once opened.
  ASSERT_TRUE(sandbox.runUntil([&] { return of(IMMessageBody::Text)->message()->isReadAcked(); }, 60));
  // Taps the row of a kind until its message is acknowledged as opened.
  const auto tapUntilRead = [&](int kind) {
    return sandbox.runUntil(
        [&] {
          chat->messageCellSelected(of(kind));
          sandbox.runUntilIdle();
          return of(kind)->message()->isReadAcked();
        },
        60);
  };
  // The first tap on a picture may only fetch its thumbnail; a second one opens it.
  ASSERT_TRUE(tapUntilRead(IMMessageBody::Image));
  // The user closes the picture and is back on the chat.
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText("完成") != nullptr; }, 30));
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(sandbox.runUntil([&] { return chat->isViewDidAppear(); }, 30));
  // A tap on a voice not yet here fetches it; a tap on one that is here plays it, acknowledged.
  ASSERT_TRUE(tapUntilRead(IMMessageBody::Voice));
  EXPECT_TRUE(driver.saveScreenPNG("chat/e2e-receiver.png"));
}

}  // namespace
