#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/UtilityKeys.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/prosody/ProsodyServer.h"

// What one side's own client receives, on the main thread.
class ChatInbox final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    received.insert(received.end(), messages.begin(), messages.end());
  }
  void messagesDidRead(const std::vector<IMMessagePtr>& messages) override {
    read.insert(read.end(), messages.begin(), messages.end());
  }
  std::vector<IMMessagePtr> received;
  std::vector<IMMessagePtr> read;
};

struct ChatAccount {
  std::string user;
  std::string password;
  std::unique_ptr<IMClient> im;
  std::shared_ptr<ChatInbox> inbox = std::make_shared<ChatInbox>();
};

// Two people on the shared Prosody, each with a client of their own; the device (the IM manager,
// so the chat screens) belongs to `me`.
class ChatTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    CrashReporter::sharedInstance().reset();
    CrashReporter::sharedInstance().startWithAppId("chat-test", "test", false);
  }

  void TearDown() override {
    ImManager::sharedInstance().setClientForTesting(nullptr);
    ImManager::sharedInstance().setIsImInitSuccess(false);
    sandbox.runUntilIdle();
    for (ChatAccount* account : {&me, &peer}) {
      if (account->im) account->im->logout(false);
    }
    CrashReporter::sharedInstance().reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    UIApplication::sharedApplication().reset();
  }

  // `chatPort`, when given, in place of the server's (a relay in between).
  void signIn(ChatAccount& account, const std::string& base, int chatPort = 0) {
    static std::atomic<int> serial{0};
    account.user = base + std::to_string(::getpid()) + "c" + std::to_string(++serial);
    account.password = "pw-" + base;
    ProsodyServer& server = ProsodyServer::shared();
    ASSERT_TRUE(server.createAccount(account.user, account.password)) << server.lastError();
    account.im = IMClient::create();
    IMOptions options = server.clientOptions(sandbox.path("im-" + account.user));
    if (chatPort) options.chatPort = chatPort;
    ASSERT_FALSE(account.im->initializeSDKWithOptions(options));
    account.im->chatManager().addDelegate(account.inbox);
    IMResult error;
    std::thread([&] { error = account.im->login(account.user, account.password); }).join();
    ASSERT_FALSE(error) << error->errorDescription;
  }

  // Both signed in; the device is mine.
  void signInBoth() {
    signIn(me, "me");
    signIn(peer, "peer");
    makeDeviceMine();
  }

  // The device's IM manager uses my client.
  void makeDeviceMine() {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(me.user, ImManager::kImUserIdKey);
    defaults.setObject(true, ImManager::kImEnableKey);
    ImManager::sharedInstance().setClientForTesting(me.im.get());
    ImManager::sharedInstance().setIsImInitSuccess(true);
  }

  // Sends from one side straight on its kit and waits for the completion.
  IMMessagePtr sendFrom(ChatAccount& from, const std::string& to, IMMessageBody body,
                        std::optional<Value> ext = std::nullopt) {
    auto message = IMMessage::create(to, from.user, to, std::move(body), std::move(ext));
    bool done = false;
    from.im->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult&) { done = true; });
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }, 60));
    return message;
  }

  ChatAccount me;
  ChatAccount peer;
};
