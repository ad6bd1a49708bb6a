// The chat's input bar and the keyboard on the roads that leave the chat and come back, in the
// desktop window with the pointer and keys the window system delivers.
#include <functional>
#include <string>

#include "app/chatkit/EaseChatToolbar.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/chat-e2e/DesktopChatTest.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Each channel within a few steps (the desktop's pixel format rounds).
bool near(unsigned rgb, unsigned expected) {
  for (int shift : {0, 8, 16}) {
    const int a = (rgb >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
    if (a - b > 4 || b - a > 4) return false;
  }
  return true;
}

class ChatKeyboardRoadsTest : public DesktopChatTest {
 protected:
  EaseChatToolbar& barOf(ChatViewController& screen) {
    return *std::dynamic_pointer_cast<EaseChatToolbar>(screen.chatToolbar());
  }
  // Where the bar's row ends on the screen.
  CGFloat rowBottom(EaseChatToolbar& bar) {
    return bar.convertRectToView(bar.bounds(), nullptr).origin.y + EaseChatToolbar::defaultHeight();
  }
  CGFloat keyboardTop() {
    return UIScreen::mainScreen().bounds().size.height - UIScreen::mainScreen().keyboardHeight();
  }
  // The keyboard as the display shows it: its grey at the bottom-left corner of the window.
  bool keyboardOnTheDisplay() {
    GdkPixbuf* picture = system->capture();
    const bool shown =
        near(WindowSystem::pixel(picture, 2, UIScreen::mainScreen().bounds().size.height - 2), 0xD1D6DB);
    g_object_unref(picture);
    return shown;
  }
  UIDriver driver;
};

// Typing, then a screen pushed or presented over the chat, then back: the keyboard the bar stands
// on is really there and takes the keys (no raised bar over an empty band).
TEST_F(ChatKeyboardRoadsTest, BackFromAScreenOverTheChatTheBarStandsOnTheKeyboardThatTypes) {
  signInBoth();
  struct Road {
    std::string name;
    std::function<void()> leave;
    std::function<void()> back;
  };
  const Road roads[] = {
      {"pushed",
       [this] {
         auto card = UIViewController::create();
         card->view()->setBackgroundColor(UIColor::whiteColor());
         navigation->pushViewController(card, true);
       },
       [this] { navigation->popViewControllerAnimated(true); }},
      {"presented",
       [this] {
         auto over = UIViewController::create();
         over->view()->setBackgroundColor(UIColor::whiteColor());
         navigation->presentViewController(over, true);
       },
       [this] { navigation->dismissViewControllerAnimated(true); }},
  };
  for (UIScreenModel model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x896}) {
    for (const Road& road : roads) {
      auto screen = openInWindow(peer.user, model);
      ASSERT_TRUE(screen);
      const CGSize size = UIScreen::mainScreen().bounds().size;
      const std::string name = road.name + "_" + std::to_string(static_cast<int>(size.width)) + "x" +
                               std::to_string(static_cast<int>(size.height));
      SCOPED_TRACE(name);
      auto& bar = barOf(*screen);
      auto& input = *bar.inputTextView();
      clickOn(input);
      ASSERT_TRUE(input.isFirstResponder());
      system->type("a");
      ASSERT_EQ(rowBottom(bar), keyboardTop());

      road.leave();
      settle();
      EXPECT_FALSE(input.isFirstResponder()) << "covered";
      road.back();
      settle();
      EXPECT_TRUE(UIKeyboard::sharedKeyboard().isVisible());
      EXPECT_TRUE(keyboardOnTheDisplay()) << "no empty band under the bar";
      EXPECT_EQ(rowBottom(bar), keyboardTop()) << "the bar sits on the keyboard";
      system->type("b");
      EXPECT_EQ(input.text(), "ab") << "typing goes on";
      EXPECT_TRUE(driver.saveScreenPNG("chat-e2e/back_typing_" + name + ".png"));

      // Done typing: the keyboard goes and the bar comes down with it.
      clickOn(*screen->tableView());
      EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
      EXPECT_EQ(CGRectGetMaxY(bar.convertRectToView(bar.bounds(), nullptr)),
                CGRectGetMaxY(screen->view()->convertRectToView(screen->view()->bounds(), nullptr)) -
                    screen->bottomSafeSpace());
      root->setHidden(true);
      root.reset();
      system.reset();
      desktop.reset();
      sandbox.runUntilIdle();
    }
  }
}

}  // namespace
