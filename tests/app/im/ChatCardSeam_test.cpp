// The person card and the chat screen open each other through the IM service: the real card from an
// avatar tapped in a real chat, and the real chat from the card's send-message button.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/chat/ChatViewController.h"
#include "app/chatkit/EaseMessageCell.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "app/im/ImManager.h"
#include "app/messages/MessageViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Drives the person card and the chat screen through one navigation stack, with a fake app server
// answering the directory request and the peer's inbox showing what was delivered. A test signs
// both accounts in, makes the peer known, puts a stack in the window, and then judges each tap by
// which controller is on top and how deep the stack is. The user list, the chat screen factory and
// the reachability override outlive a single test, so teardown takes them back before the base
// fixture goes down.
class ChatCardSeam : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    // Fixes the reported network state, so the result does not depend on the machine's own
    // connection.
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(server.baseURL());
    // The signed-in user is "u1" while the peer is "42" in the directory, so the card under test
    // is another person's.
    NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
    ChatViewController::registerChatScreen();
    // Registers the contacts directory's own person card, so the chat opens the real one.
    ContactDetailViewController::create();
  }
  void TearDown() override {
    ImManager::sharedInstance().setArrImUsers(nullptr);
    ImManager::setChatScreenFactory(nullptr);
    Reachability::setOverride(std::nullopt);
    ChatTest::TearDown();
  }

  // The peer as the directory knows them: user "42" of one enterprise, with the peer's IM account.
  void knowPeer() {
    // The handler ignores the request and answers with the same person whichever id was asked for.
    // A test that cares about the id has to look at the recorded request itself.
    server.on("get-contact-detail", [this](const FakeAppServer::Request&) {
      // The organisations are a flat list linked by "pid": "2" hangs under "1", and "1" is the
      // root because its "pid" is empty.
      const Value org = Value::array({{{"id", "1"}, {"name", "澄帆置业"}, {"pid", ""}},
                                      {{"id", "2"}, {"name", "营销中心"}, {"pid", "1"}}});
      return FakeAppServer::success({{"code", 1},
                                     {"details",
                                      Value::array({{{"id", "42"},
                                                     {"bmr_user_id", "b42"},
                                                     {"name", "李四"},
                                                     {"org_id", "1"},
                                                     {"tenant_id", "t1"},
                                                     {"org_name", "澄帆置业"},
                                                     {"im", {{"im_user_id", peer.user}}},
                                                     {"org", org}}})}});
    });
    // The IM side needs its own entry for the person: it ties the IM account, which is what a
    // message carries, to directory id "42", which is what the card is asked for.
    ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(
        Value::array({{{"imUserId", peer.user}, {"userId", "42"}, {"name", "李四"}}})));
  }

  std::shared_ptr<UINavigationController> showStack(const std::shared_ptr<UIViewController>& root) {
    auto navigation = UINavigationController::create(root);
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    return navigation;
  }

  // Waits until the top controller is a card whose tenants are filled in, which means the
  // directory answer has been taken over and not just that the card was pushed. On a timeout the
  // expectation fails but the last value seen is still returned, so callers check it for null
  // before using it.
  std::shared_ptr<ContactDetailViewController> loadedCard() {
    std::shared_ptr<ContactDetailViewController> card;
    EXPECT_TRUE(sandbox.runUntil([&] {
      card = std::dynamic_pointer_cast<ContactDetailViewController>(driver.topViewController());
      return card && !card->arrTenants().empty();
    }));
    driver.settle();
    return card;
  }

  FakeAppServer server;
  UIDriver driver;
};

// The stack grows from root to chat to card, three controllers, and must shrink to two again.
// Comparing the controller pointer as well as the depth tells a return to the first chat from a
// new chat with the same person.
TEST_F(ChatCardSeam, AnAvatarInAOneToOneChatOpensTheCardWhoseSendMessageGoesBackToThatChat) {
  signInBoth();
  knowPeer();
  auto root = UIViewController::create();
  auto navigation = showStack(root);
  ImManager::sharedInstance().openChat(root, "李四", peer.user, 0, 0, Value());
  sandbox.runUntilIdle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  ASSERT_TRUE(chat);

  // The avatar belongs to a message row, so the peer has to write something before there is one to
  // tap.
  sendFrom(peer, me.user, IMMessageBody::textBody("你好"));
  std::shared_ptr<EaseMessageCell> row;
  // Settling inside the condition lets the table lay out its rows before each search; the message
  // arrives at its own time.
  ASSERT_TRUE(sandbox.runUntil([&] {
    driver.settle();
    row = driver.findByClass<EaseMessageCell>();
    return row != nullptr;
  }));
  ASSERT_TRUE(driver.tap(row->avatarView()));
  auto card = loadedCard();
  ASSERT_TRUE(card);
  // The card remembers how it was opened, and its send-message button depends on that. The
  // discussion test below passes 301 and 302 for the other two ways.
  EXPECT_EQ(card->openDetailWay(), 300);
  EXPECT_EQ(navigation->viewControllers().size(), 3u);
  EXPECT_EQ(card->dicCurrentTenant()["name"], "李四");
  EXPECT_FALSE(card->btn_sendMsg()->isHidden());

  ASSERT_TRUE(driver.tap(card->btn_sendMsg()));
  driver.settle();
  EXPECT_EQ(navigation->topViewController(), chat) << "back to the chat it came from, no second chat";
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(ChatCardSeam, TheCardsSendMessageOpensTheChatWithThePersonAndBackReturnsToTheCard) {
  signInBoth();
  knowPeer();
  auto root = UIViewController::create();
  auto navigation = showStack(root);
  // Opened with way 0 there is no chat beneath the card, so sending a message has to push a new
  // one.
  ImManager::sharedInstance().openContactDetail(root, "42", 0);
  auto card = loadedCard();
  ASSERT_TRUE(card);
  EXPECT_EQ(server.lastRequest("get-contact-detail")->body.value("contact_user_id", ""), "42");
  const CGRect bounds = card->view()->bounds();
  // The button fills the bottom 49 points over the full width: in a view 667 points high it starts
  // at 618.
  EXPECT_EQ(card->btn_sendMsg()->frame(), CGRectMake(0, bounds.size.height - 49, bounds.size.width, 49));
  EXPECT_TRUE(driver.saveScreenPNG("im/card-from-chat.png"));

  ASSERT_TRUE(driver.tap(card->btn_sendMsg()));
  sandbox.runUntilIdle();
  driver.settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  ASSERT_TRUE(chat) << "the chat screen itself";
  // The conversation is keyed by the IM account from the directory answer, not by the directory id
  // "42" that opened the card.
  EXPECT_EQ(chat->conversation()->conversationId(), peer.user);
  EXPECT_EQ(chat->navigationItem().title(), "李四");
  EXPECT_TRUE(chat->hidesBottomBarWhenPushed());

  navigation->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_EQ(navigation->topViewController(), card);
}

// A card opened from a page's talk carries the page's topic: the first "send message" sends it as a
// card before the chat opens; pressing it again, back on the card, opens the chat without a second.
TEST_F(ChatCardSeam, APendingTopicGoesOnceHoweverOftenSendMessageIsPressed) {
  signInBoth();
  knowPeer();
  auto root = UIViewController::create();
  auto navigation = showStack(root);
  const Value topic = {{"title", "周报"}, {"openUrl", "https://app.test/report"}, {"description", "本周进展"}};
  // The card is built and pushed by hand because the topic goes in as an argument of its making.
  navigation->pushViewController(ImManager::makeContactCard("42", 0, topic), false);
  auto card = loadedCard();
  ASSERT_TRUE(card);
  // Both rounds use the same card instance, which the last assertion of each round confirms. The
  // card must therefore remember that its topic has gone: round 0 sends it and opens the chat,
  // round 1 only opens the chat.
  for (int press = 0; press < 2; ++press) {
    ASSERT_TRUE(driver.tap(card->btn_sendMsg()));
    sandbox.runUntilIdle();
    driver.settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController())) << press;
    navigation->popViewControllerAnimated(false);
    driver.settle();
    ASSERT_EQ(navigation->topViewController(), card);
  }
  // Whatever went before it has arrived when this does.
  ASSERT_TRUE(ImManager::sharedInstance().sendTextMsg("看完了", peer.user));
  // Waiting for the closing text bounds the count below: a second topic card would already be in
  // the inbox by then.
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return !peer.inbox->received.empty() && peer.inbox->received.back()->body().text == "看完了"; }, 60));
  int cards = 0;
  for (const IMMessagePtr& message : peer.inbox->received) {
    if (message->ext() && ImManager::isImageTextMessage(*message->ext())) ++cards;
  }
  EXPECT_EQ(cards, 1);
  // The topic's title is the text of the first message received, so the card went ahead of the
  // closing text.
  EXPECT_EQ(peer.inbox->received.front()->body().text, "周报");
}

// A card opened from a discussion of the application goes back to the root of the stack, where the
// message centre opens the single chat; one of a page's discussion goes back to that page, which opens it.
TEST_F(ChatCardSeam, FromADiscussionTheCardsSendMessageHasTheMessageCentreOrThePageOpenTheSingleChat) {
  signInBoth();
  knowPeer();
  auto centre = MessageViewController::create();
  auto navigation = showStack(centre);
  sandbox.runUntilIdle();
  navigation->pushViewController(UIViewController::create(), false);  // the discussion's chat stands here
  // Way 301 marks a card opened from a discussion of the application.
  ImManager::sharedInstance().openContactDetail(navigation->topViewController(), "42", 301);
  auto card = loadedCard();
  ASSERT_TRUE(card);
  ASSERT_TRUE(driver.tap(card->btn_sendMsg()));
  // Checked before the clock moves: the tap itself only returns to the message centre. The chat is
  // opened in a later step, which the 0.1 second advance below lets run.
  EXPECT_EQ(navigation->topViewController(), centre);
  sandbox.advance(0.1);
  sandbox.runUntilIdle();
  driver.settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  ASSERT_TRUE(chat) << "opened by the message centre";
  EXPECT_EQ(chat->conversation()->conversationId(), peer.user);
  EXPECT_EQ(chat->navigationItem().title(), "李四");
  EXPECT_EQ(navigation->viewControllers().size(), 2u);

  auto page = MainViewController::create();
  // Replaces the whole stack, dropping the chat just opened. The centre stays at the root below
  // the page, so returning to the page can be told from returning to the root.
  navigation->setViewControllers({centre, page}, false);
  driver.settle();
  navigation->pushViewController(UIViewController::create(), false);
  // With way 302 the card goes back to the controller registered here, so it has to be set before
  // the button is tapped.
  ImManager::sharedInstance().setMainVC(page);
  ImManager::sharedInstance().openContactDetail(navigation->topViewController(), "42", 302);
  card = loadedCard();
  ASSERT_TRUE(card);
  ASSERT_TRUE(driver.tap(card->btn_sendMsg()));
  EXPECT_EQ(navigation->topViewController(), page);
  sandbox.advance(0.1);
  sandbox.runUntilIdle();
  driver.settle();
  chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  ASSERT_TRUE(chat) << "opened by the page";
  EXPECT_EQ(chat->conversation()->conversationId(), peer.user);
  EXPECT_EQ(navigation->viewControllers().size(), 3u);
  // The manager is shared by the whole process and the fixture's teardown does not reset this
  // pointer, so the test empties it.
  ImManager::sharedInstance().setMainVC(std::weak_ptr<UIViewController>());
}

}  // namespace
