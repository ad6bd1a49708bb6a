// The chat screen in the desktop window, driven by pointer events the window system delivers: a
// click on the input box starts typing there, while a click on the messages still ends it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/chat/ChatViewController.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/host/DesktopWindow.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/platform/host/WindowSystem.h"

namespace {

// GTK's own input method, whatever this machine is set to.
const bool kSimpleInputMethod = g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);

CGPoint middle(UIView& view) {
  const CGRect r = view.convertRectToView(view.bounds(), nullptr);
  const CGPoint origin = view.window()->frame().origin;
  return {origin.x + CGRectGetMidX(r), origin.y + CGRectGetMidY(r)};
}

class ChatInputTapTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    (void)kSimpleInputMethod;
    UIApplication::sharedApplication().reset();
    desktop = std::make_unique<DesktopWindow>(DesktopWindow::Options{UIScreenModel::Phone375x667, "Chengfan test"});
  }
  void TearDown() override {
    if (root) root->setHidden(true);
    root.reset();
    system.reset();
    desktop.reset();
    sandbox.runUntilIdle();
    ChatTest::TearDown();
  }

  void settle() {
    EXPECT_TRUE(sandbox.runUntil([&] { return desktop->framesDrawn() > 0 && !desktop->frameRequested(); }));
    sandbox.runUntilIdle();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  std::unique_ptr<DesktopWindow> desktop;
  std::shared_ptr<UIWindow> root;
  std::unique_ptr<WindowSystem> system;
};

TEST_F(ChatInputTapTest, AClickOnTheInputBoxStartsTypingAndAClickOnTheMessagesEndsIt) {
  signInBoth();
  auto screen = ChatViewController::initWithConversationChatter(peer.user, IMConversation::Chat);
  ASSERT_TRUE(screen);
  auto navigation = UINavigationController::create(UIViewController::create());
  navigation->navigationBar().setTranslucent(false);
  root = UIWindow::create();
  root->setRootViewController(navigation);
  root->makeKeyAndVisible();
  navigation->pushViewController(screen, false);
  desktop->show();
  system = std::make_unique<WindowSystem>(*desktop);
  settle();

  auto bar = std::dynamic_pointer_cast<EaseChatToolbar>(screen->chatToolbar());
  ASSERT_TRUE(bar);
  auto& input = *bar->inputTextView();
  ASSERT_FALSE(input.isFirstResponder());
  bool keyboardShown = false;
  NSNotificationCenter::defaultCenter().addObserver(this, UIKeyboardWillShowNotification,
                                                    [&](const NSNotification&) { keyboardShown = true; });

  const CGPoint box = middle(input);
  system->click(box.x, box.y);
  settle();
  EXPECT_TRUE(input.isFirstResponder());
  EXPECT_TRUE(keyboardShown);
  system->type("ok");
  EXPECT_EQ(input.text(), "ok");

  // The screen's own tap recogniser still takes a click on the messages, which ends the typing.
  const CGPoint messages = middle(*screen->tableView());
  system->click(messages.x, messages.y - 100);
  settle();
  EXPECT_FALSE(input.isFirstResponder());
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace
