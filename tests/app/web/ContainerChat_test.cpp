// The bridge opening a chat, with the real chat screen on a signed-in IM client (the shared Prosody):
// a page's talk pushes the conversation over the page (sending a card it carries to the partner first),
// and the chat's Back returns to the page.
#include <gtest/gtest.h>

#include "app/chat/ChatViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// Adds a page server and a navigation stack to the chat fixture, so a page and the real chat
// screen share one stack. The process-wide settings made in SetUp are taken back in TearDown.
class ContainerChatTest : public ChatTest, protected PageAnswers {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    ChatViewController::registerChatScreen();
    server.setPage("/p.html", kAnsweringPage);
    stack = UINavigationController::create(UIViewController::create());
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
  }
  // Running transitions finish first, while the chat screen and the IM client are still in place.
  // The pending share sits in a shared manager, so it is cleared to keep one test's card from
  // reaching the next. The base fixture goes last because the steps before it still use its state.
  void TearDown() override {
    driver.settle();
    ImManager::setChatScreenFactory(nullptr);
    ImManager::sharedInstance().clearPendingShare();
    Reachability::setOverride(std::nullopt);
    ChatTest::TearDown();
  }

  // Returns a loaded, idle page on top of the stack. The check is an EXPECT because ASSERT can't
  // be used in a function that returns a value, so a page that failed to load is returned as well.
  std::shared_ptr<MainViewController> openPage() {
    auto vc = MainViewController::create();
    vc->setStartPage(server.url("/p.html"));
    stack->pushViewController(vc, true);
    driver.settle();
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    return vc;
  }

  UIDriver driver;
  WebTestServer server;
  // Declared last and therefore released first, while the server and the driver still exist.
  std::shared_ptr<UINavigationController> stack;
};

TEST_F(ContainerChatTest, APagesTalkOpensTheRealChatOverThePageAndBackReturnsToIt) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  auto vc = openPage();

  // The literal is closed and reopened around the partner's id: for a user "u1" the page sends
  // "imUserId":"u1". The name travels in the request too and becomes the chat's title.
  call(*vc, "createConversation", R"({"mode":"talk","talkTo":{"imUserId":")" + peer.user + R"(","name":"甲"}})");
  ASSERT_TRUE(sandbox.runUntil([&] { return std::dynamic_pointer_cast<ChatViewController>(stack->topViewController()) != nullptr; }));
  driver.settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(stack->topViewController());
  EXPECT_EQ(chat->navigationItem().title(), "甲");
  EXPECT_TRUE(chat->hidesBottomBarWhenPushed());
  // The item holds the title, while the bar shows it only after the push, so both are compared.
  EXPECT_EQ(stack->navigationBar().displayedTitle(), "甲");
  EXPECT_TRUE(driver.saveScreenPNG("web/page-talk-chat.png"));

  // The search is limited to the navigation bar, so equal text in the page or the chat can't take
  // the tap.
  ASSERT_TRUE(driver.tapText("返回", {stack->navigationBarPtr().get()}));
  sandbox.advance(0.5);
  driver.settle();
  EXPECT_EQ(stack->topViewController(), vc);
}

// A talk that names its partner and carries a whole card sends the card to that partner as well.
TEST_F(ContainerChatTest, APagesTalkWithACardSendsTheCardToThePartner) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  auto vc = openPage();
  call(*vc, "createConversation",
       R"({"mode":"talk","topic":{"title":"周报","openUrl":"https://app.test/r"},"talkTo":{"imUserId":")" +
           peer.user + R"(","name":"甲"}})");
  // The card travels through the real IM server to the second client, hence the explicit limit of
  // 60. Once this holds, reading the first entry is valid.
  ASSERT_TRUE(sandbox.runUntil([&] { return !peer.inbox->received.empty(); }, 60));
  const IMMessagePtr card = peer.inbox->received[0];
  // The card's title doubles as the message text, while the link travels in the extension, which
  // is checked for presence before it is read.
  EXPECT_EQ(card->body().text, "周报");
  ASSERT_TRUE(card->ext());
  EXPECT_TRUE(ImManager::isImageTextMessage(*card->ext()));
  EXPECT_EQ((*card->ext())[ImManager::kShareOpenUrl], "https://app.test/r");
  driver.settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(stack->topViewController());
  // The wait above was for the card and not for the screen, so the cast may still give null here.
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->navigationItem().title(), "甲");
}

}  // namespace
