// The messages tab over the real IM kit on the shared Prosody: a new device's first catch-up (what
// the user's other device already had, stored here as read history, so no message is told as
// received) shows its chats in the open tab at once, with the newest message as the preview.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "tests/app/messages/MessageCentreFixture.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace im_rows_after_catch_up_test {

class ImRowsAfterCatchUp : public MessageCentreTest {
 protected:
  void TearDown() override {
    ImManager::sharedInstance().setClientForTesting(nullptr);
    ImManager::sharedInstance().setIsImInitSuccess(false);
    sandbox.runUntilIdle();
    for (auto* client : {device.get(), peer.get()}) {
      if (client) client->logout(false);
    }
    MessageCentreTest::TearDown();
  }

  std::unique_ptr<IMClient> signedIn(const std::string& user, const std::string& folder) {
    auto client = IMClient::create();
    EXPECT_FALSE(client->initializeSDKWithOptions(ProsodyServer::shared().clientOptions(sandbox.path(folder))));
    IMResult error;
    std::thread([&] { error = client->login(user, "pw-" + user); }).join();
    EXPECT_FALSE(error);
    return client;
  }

  std::string newUser(const std::string& base) {
    static std::atomic<int> serial{0};
    const std::string user = base + std::to_string(::getpid()) + "r" + std::to_string(++serial);
    EXPECT_TRUE(ProsodyServer::shared().createAccount(user, "pw-" + user)) << ProsodyServer::shared().lastError();
    return user;
  }

  static const Value* rowOf(const MessageViewController& screen, const std::string& code) {
    for (const auto& row : screen.rows()) {
      if (row && row->value("app_code", "") == code) return row.get();
    }
    return nullptr;
  }

  std::unique_ptr<IMClient> device;
  std::unique_ptr<IMClient> peer;
};

TEST_F(ImRowsAfterCatchUp, ANewDevicesFirstCatchUpShowsItsChatsInTheOpenTabWithTheNewestPreview) {
  const std::string me = newUser("me"), colleague = newUser("colleague");
  peer = signedIn(colleague, "colleague");
  // The user's other device was there for all of it: nothing waits offline for the new one.
  {
    auto oldPhone = signedIn(me, "old-phone");
    int taken = 0;
    for (int i = 0; i < 150; ++i) {
      auto message = IMMessage::create(me, colleague, me, IMMessageBody::textBody("第" + std::to_string(i) + "条"),
                                       std::nullopt);
      peer->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
        if (!e) ++taken;
      });
    }
    ASSERT_TRUE(sandbox.runUntil([&] { return taken == 150; }, 60));
    ASSERT_TRUE(sandbox.runUntil(
        [&] {
          auto conversation = oldPhone->chatManager().getConversation(colleague, IMConversation::Chat, false);
          return conversation && conversation->latestMessage() &&
                 conversation->latestMessage()->body().text == "第149条";
        },
        60));
    oldPhone->logout(false);
  }

  device = IMClient::create();
  ASSERT_FALSE(device->initializeSDKWithOptions(ProsodyServer::shared().clientOptions(sandbox.path("new-phone"))));
  NSUserDefaults::standardUserDefaults().setString(me, ImManager::kImUserIdKey);
  ImManager::sharedInstance().setClientForTesting(device.get());
  ImManager::sharedInstance().setIsImInitSuccess(true);
  auto screen = showTab();
  ASSERT_FALSE(rowOf(*screen, colleague));

  IMResult error;
  std::thread([&] { error = device->login(me, "pw-" + me); }).join();
  ASSERT_FALSE(error);
  // No tab switch, no new message: the catch-up's own report builds the rows again.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        const Value* row = rowOf(*screen, colleague);
        return row && row->value("last_msg_content", "") == "第149条";
      },
      60));
  EXPECT_TRUE(sandbox.runUntilIdle());
  const Value* row = rowOf(*screen, colleague);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->value("last_msg_content", ""), "第149条") << "the newest, not one from the middle of the catch-up";
  EXPECT_EQ(row->value("new_msg_count", -1), 0) << "what the other device had is read history";
  driver.settle();
  EXPECT_TRUE(driver.findByText("第149条"));
}

// A picture shared with a comment from the open tab (a screenshot share goes back to it before the
// comment has gone): once the comment is sent, the row shows it, not "[图片]", with no tab switch.
TEST_F(ImRowsAfterCatchUp, TheOpenTabShowsTheUsersOwnLastMessageOnceItIsSent) {
  const std::string me = newUser("me"), colleague = newUser("colleague");
  peer = signedIn(colleague, "colleague");
  device = signedIn(me, "phone");
  NSUserDefaults::standardUserDefaults().setString(me, ImManager::kImUserIdKey);
  ImManager::sharedInstance().setClientForTesting(device.get());
  ImManager::sharedInstance().setIsImInitSuccess(true);
  auto screen = showTab();
  bool sent = false;
  peer->chatManager().sendMessage(IMMessage::create(me, colleague, me, IMMessageBody::textBody("你好"), std::nullopt),
                                  nullptr, [&](const IMMessagePtr&, const IMResult& e) { sent = !e; });
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        const Value* row = rowOf(*screen, colleague);
        return sent && row && row->value("last_msg_content", "") == "你好";
      },
      60));

  int finished = 0;
  ImManager::sharedInstance().setSendObserver([&](const IMMessagePtr&, bool ok) { finished += ok ? 1 : 100; });
  ASSERT_TRUE(ImManager::sharedInstance().sendImageMsg(UIImage::imageWithColor(UIColor::redColor(), CGSize{40, 30}),
                                                       colleague, "看这张"));
  ASSERT_TRUE(sandbox.runUntil([&] { return finished == 2; }, 60));
  ImManager::sharedInstance().setSendObserver(nullptr);
  EXPECT_TRUE(sandbox.runUntil(
      [&] {
        const Value* row = rowOf(*screen, colleague);
        return row && row->value("last_msg_content", "") == "看这张";
      },
      10))
      << "the row still shows " << (rowOf(*screen, colleague) ? rowOf(*screen, colleague)->dump() : "nothing");
  driver.settle();
  EXPECT_TRUE(driver.findByText("看这张"));
}

}  // namespace im_rows_after_catch_up_test
}  // namespace
