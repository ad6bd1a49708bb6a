// The chat screen in the desktop window, driven by pointer events the window system delivers: a
// click on the input box starts typing there, while a click on the messages still ends it.
#include "app/chatkit/EaseChatToolbar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/chat-e2e/DesktopChatTest.h"

namespace {

using ChatInputTapTest = DesktopChatTest;

TEST_F(ChatInputTapTest, AClickOnTheInputBoxStartsTypingAndAClickOnTheMessagesEndsIt) {
  signInBoth();
  auto screen = openInWindow(peer.user);
  ASSERT_TRUE(screen);

  auto bar = std::dynamic_pointer_cast<EaseChatToolbar>(screen->chatToolbar());
  ASSERT_TRUE(bar);
  auto& input = *bar->inputTextView();
  ASSERT_FALSE(input.isFirstResponder());
  bool keyboardShown = false;
  NSNotificationCenter::defaultCenter().addObserver(this, UIKeyboardWillShowNotification,
                                                    [&](const NSNotification&) { keyboardShown = true; });

  const CGPoint box = middleOnScreen(input);
  system->click(box.x, box.y);
  settle();
  EXPECT_TRUE(input.isFirstResponder());
  EXPECT_TRUE(keyboardShown);
  system->type("ok");
  EXPECT_EQ(input.text(), "ok");

  // The screen's own tap recogniser still takes a click on the messages, which ends the typing.
  const CGPoint messages = middleOnScreen(*screen->tableView());
  system->click(messages.x, messages.y - 100);
  settle();
  EXPECT_FALSE(input.isFirstResponder());
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace
