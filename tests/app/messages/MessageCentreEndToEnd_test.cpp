// The whole road: the demo user signs in on a real app server and IM server; a message an app posts
// to the user and a chat from a colleague's other device both reach the messages tab with the right
// badge, and each row opens its own screen; the account-security thread reaches the security screen
// and the login devices from its bar; the chat's thread, pinned, is removed through the IM service.
#include "app/chat/ChatViewController.h"
#include "app/messages/MessageCell.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/settings/DeviceMngController.h"
#include "app/settings/SecurityViewController.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITabBarItem.h"
#include "tests/app/im-e2e/EndToEndFixture.h"
#include "tests/app/messages/MessageCentreFixture.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

// A colleague of the demo directory whose IM account this test makes again with a password of its own.
constexpr const char* kColleagueIm = "im10021";
constexpr const char* kChatText = "今晚的评审会改到八点";

class MessageCentreEndToEnd : public endtoend::EndToEndTest {
 protected:
  void TearDown() override {
    ImManager::setChatScreenFactory(nullptr);
    endtoend::EndToEndTest::TearDown();
  }

  std::shared_ptr<MessageCell> rowWithCode(const MessageViewController& screen, const std::string& code) {
    for (std::size_t i = 0; i < screen.arrAll().size(); ++i) {
      if (screen.arrAll()[i].value("app_code", "") != code) continue;
      return std::dynamic_pointer_cast<MessageCell>(
          screen.tblMsg()->cellForRowAtIndexPath(NSIndexPath(0, static_cast<NSInteger>(i))));
    }
    return nullptr;
  }

  long countOf(const MessageViewController& screen, const std::string& code) {
    for (const Value& row : screen.arrAll()) {
      if (row.value("app_code", "") == code) return row.value("new_msg_count", 0L);
    }
    return -1;
  }

  // An app posts one message to the demo user through the server's own command.
  static LocalAppServer::Run postToDemoUser(const LocalAppServer& server, const std::string& app,
                                            const std::string& type, const Value& content) {
    return LocalAppServer::runToEnd({"--data", server.dataDir(), "--post-message",
                                     Value{{"bmr_user_id", LocalAppServer::kDemoUserId}, {"app_code", app},
                                           {"msg_type", type}, {"msg_content", content}}
                                         .dump()});
  }
};

TEST_F(MessageCentreEndToEnd, AnAppMessageAndAChatFromAnotherDeviceShowWithTheirBadgeAndOpenTheirScreens) {
  ProsodyServer& im = ProsodyServer::shared();
  LocalAppServer::Config config;
  config.extraArguments = im.appServerArguments();
  LocalAppServer server(config);

  // The application, launched and signed in with the demo enterprise account.
  ASSERT_NO_FATAL_FAILURE(startApplication(server.host(), im.c2sPort(), im.domain()));
  ASSERT_NO_FATAL_FAILURE(signInAsTheDemoUser(server));
  auto stack = std::dynamic_pointer_cast<UINavigationController>(delegate->tabbarController()->viewControllers().front());
  auto screen = std::dynamic_pointer_cast<MessageViewController>(stack->viewControllers().front());
  ASSERT_TRUE(screen);
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrAll().size() == 3; }, 60));
  EXPECT_EQ(stack->tabBarItem().badgeValue(), std::optional<std::string>("5"));

  // An app posts to the user; the next poll brings it.
  const auto posted = postToDemoUser(server, "approval", "oa",
                                     {{"head", {{"text", "审批提醒"}, {"bgcolor", "3d9cf0"}}},
                                      {"body", {{"title", "合同会签"}}},
                                      {"message_url", server.baseURL() + "/apps/app.html?code=approval"}});
  ASSERT_EQ(posted.status, 0) << posted.err;
  sandbox.advance(MessageViewController::kPollSeconds);
  ASSERT_TRUE(sandbox.runUntil([&] { return countOf(*screen, "approval") == 3; }, 60));

  // A colleague writes from a device of their own (the account made again with a password of ours:
  // the app server provisioned it with one derived from its own secret).
  im.deleteAccount(kColleagueIm);
  ASSERT_TRUE(im.createAccount(kColleagueIm, "pw-e2e-colleague")) << im.lastError();
  std::unique_ptr<IMClient> colleague = IMClient::create();
  ASSERT_FALSE(colleague->initializeSDKWithOptions(im.clientOptions(sandbox.path("colleague-im"))));
  ASSERT_FALSE(colleague->login(kColleagueIm, "pw-e2e-colleague"));
  const std::string own = ImManager::sharedInstance().getCurrentUsername();
  auto chat = IMMessage::create(own, kColleagueIm, own, IMMessageBody::textBody(kChatText), std::nullopt);
  bool sent = false;
  colleague->chatManager().sendMessage(chat, nullptr, [&](const IMMessagePtr&, const IMResult& error) { sent = !error; });
  ASSERT_TRUE(sandbox.runUntil([&] { return sent; }, 60));
  ASSERT_TRUE(sandbox.runUntil([&] { return countOf(*screen, kColleagueIm) == 1; }, 60));
  ASSERT_TRUE(sandbox.runUntil([&] { return stack->tabBarItem().badgeValue() == std::optional<std::string>("7"); }, 60));
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 7);
  const auto& notes = UIApplication::sharedApplication().deliveredLocalNotifications();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ((*notes.back().userInfo)["f"], kColleagueIm);
  driver.settle();
  auto chatRow = rowWithCode(*screen, kColleagueIm);
  ASSERT_TRUE(chatRow);
  EXPECT_EQ(chatRow->lblDes()->text(), kChatText);
  EXPECT_EQ(chatRow->bv()->badgeValue(), "1");
  EXPECT_TRUE(driver.saveScreenPNG("messages/e2e_list.png"));

  // Each row opens its own screen: the chat with the colleague (the application's chat screen, with
  // the message that came), the approvals' stream.
  ChatViewController::registerChatScreen();
  ASSERT_TRUE(driver.tap(chatRow->lblName()));
  sandbox.runUntilIdle();
  auto chatScreen = std::dynamic_pointer_cast<ChatViewController>(stack->topViewController());
  ASSERT_TRUE(chatScreen);
  ASSERT_TRUE(chatScreen->conversation());
  EXPECT_EQ(chatScreen->conversation()->conversationId(), kColleagueIm);
  EXPECT_EQ(chatScreen->conversation()->type(), IMConversation::Chat);
  EXPECT_FALSE(stack->isNavigationBarHidden());
  EXPECT_TRUE(sandbox.runUntil([&] { return driver.findByText(kChatText) != nullptr; }, 10));
  // Back gives the list, where the chat that was read no longer counts.
  EXPECT_TRUE(driver.saveScreenPNG("messages/e2e_chat.png"));
  auto back = chatScreen->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(back && back->customView());
  ASSERT_TRUE(driver.tap(back->customView()));
  ASSERT_TRUE(sandbox.runUntil([&] { return stack->topViewController() == screen; }));
  ASSERT_TRUE(sandbox.runUntil([&] {
    auto row = rowWithCode(*screen, kColleagueIm);
    return row && row->bv()->isHidden();
  }, 10));
  // The chat's notification, opened from outside the application, brings the same chat over the tab.
  const UILocalNotification chatNote = notes.back();
  UIApplication::sharedApplication().openLocalNotification(chatNote);
  sandbox.advance(1);
  ASSERT_TRUE(sandbox.runUntil([&] { return std::dynamic_pointer_cast<ChatViewController>(stack->topViewController()) != nullptr; }, 10));
  auto fromNote = std::dynamic_pointer_cast<ChatViewController>(stack->topViewController());
  ASSERT_TRUE(fromNote->conversation());
  EXPECT_EQ(fromNote->conversation()->conversationId(), kColleagueIm);
  EXPECT_EQ(stack->viewControllers().front(), screen);
  // Taps an app thread's row from the list and gives the stream it pushed.
  const auto openStream = [&](const std::string& code) -> std::shared_ptr<MsgDetailViewController> {
    stack->popToRootViewControllerAnimated(false);
    sandbox.runUntilIdle();
    auto row = rowWithCode(*screen, code);
    if (!row || !driver.tap(row->lblName())) return nullptr;
    return std::dynamic_pointer_cast<MsgDetailViewController>(stack->topViewController());
  };
  auto stream = openStream("approval");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->app_code, "approval");
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 3; }, 60));
  EXPECT_EQ(stream->arrDetail().back()["msg_content"]["body"]["title"], "合同会签");

  // The account-security notices: their stream's bar opens the security screen and the login devices.
  const auto notice = postToDemoUser(server, "20003", "text", {{"content", "您的帐号在新设备上登录"}});
  ASSERT_EQ(notice.status, 0) << notice.err;
  sandbox.advance(MessageViewController::kPollSeconds);
  ASSERT_TRUE(sandbox.runUntil([&] { return countOf(*screen, "20003") == 1; }, 60));
  driver.settle();
  auto securityStream = openStream("20003");
  ASSERT_TRUE(securityStream);
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText("设备管理") != nullptr; }, 60));
  ASSERT_TRUE(driver.tapText("帐号与安全"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(std::dynamic_pointer_cast<SecurityViewController>(stack->topViewController()));
  stack->popViewControllerAnimated(false);
  sandbox.runUntilIdle();
  ASSERT_EQ(stack->topViewController(), securityStream);
  ASSERT_TRUE(driver.tapText("设备管理"));
  auto devices = std::dynamic_pointer_cast<DeviceMngController>(stack->topViewController());
  ASSERT_TRUE(devices) << "the device button opens the login devices";
  // The one device the demo user signed in on comes from the server.
  ASSERT_TRUE(sandbox.runUntil([&] { return devices->arrDevice().size() == 1; }, 60));

  // The chat's thread, pinned, removed from the tab: the IM service deletes the conversation, and the
  // row, its pin and the waiting indicator go; the app threads stay.
  stack->popToRootViewControllerAnimated(false);
  sandbox.runUntilIdle();
  const auto indexOf = [&](const std::string& code) {
    const Value rows = screen->arrAll();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].value("app_code", "") == code) return NSIndexPath(0, static_cast<NSInteger>(i));
    }
    return NSIndexPath(0, -1);
  };
  screen->msgStickAction(indexOf(kColleagueIm));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrAll()[0].value("app_code", "") == kColleagueIm; }));
  ASSERT_TRUE(screen->isExistStickCache(kColleagueIm));
  screen->deleteMessageByIndexPath(indexOf(kColleagueIm));
  EXPECT_TRUE(driver.findByText("请稍候..."));
  ASSERT_TRUE(sandbox.runUntil([&] { return countOf(*screen, kColleagueIm) == -1; }, 60));
  EXPECT_FALSE(screen->isExistStickCache(kColleagueIm));
  EXPECT_FALSE(ImManager::sharedInstance().client().chatManager().getConversation(kColleagueIm, IMConversation::Chat, false));
  EXPECT_GE(countOf(*screen, "approval"), 0);
  sandbox.advance(1);
  EXPECT_FALSE(driver.findByText("请稍候..."));
  colleague->logout(false);
}

}  // namespace
