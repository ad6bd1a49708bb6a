/*
 * Shows a chat in a real desktop window and feeds it clicks through the window system, for tests
 * that derive from the fixture. openInWindow creates the window, the navigation stack and the
 * input source, so it has to come before clickOn or settle, which use them. A click is aimed at a
 * view's middle in screen coordinates, and control returns once the frames and pending main loop
 * work are done.
 */
#pragma once

// The chat screen in the desktop window, driven by the events the window system delivers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/chat/ChatViewController.h"
#include "platform/host/DesktopWindow.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/platform/host/WindowSystem.h"

// GTK's own input method, whatever this machine is set to.
inline const bool kDesktopChatSimpleInputMethod = g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);

// The view must already be in a window. With the window at (0, 20) and a 100 by 40 view at (10,
// 30) in it, the result is (60, 70).
inline CGPoint middleOnScreen(UIView& view) {
  const CGRect r = view.convertRectToView(view.bounds(), nullptr);
  const CGPoint origin = view.window()->frame().origin;
  return {origin.x + CGRectGetMidX(r), origin.y + CGRectGetMidY(r)};
}

class DesktopChatTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    (void)kDesktopChatSimpleInputMethod;
    UIApplication::sharedApplication().reset();
  }
  void TearDown() override {
    if (root) root->setHidden(true);
    root.reset();
    navigation.reset();
    // Built on a reference to the desktop window, so it goes first.
    system.reset();
    desktop.reset();
    sandbox.runUntilIdle();
    // The main screen is shared between tests, and openInWindow may have been given another phone
    // model.
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    ChatTest::TearDown();
  }

  // The chat with `peerId` pushed in a navigation stack of the desktop window of a phone `model`.
  std::shared_ptr<ChatViewController> openInWindow(const std::string& peerId,
                                                   UIScreenModel model = UIScreenModel::Phone375x667) {
    desktop = std::make_unique<DesktopWindow>(DesktopWindow::Options{model, "Chengfan test"});
    auto screen = ChatViewController::initWithConversationChatter(peerId, IMConversation::Chat);
    if (!screen) return nullptr;
    navigation = UINavigationController::create(UIViewController::create());
    navigation->navigationBar().setTranslucent(false);
    root = UIWindow::create();
    root->setRootViewController(navigation);
    root->makeKeyAndVisible();
    navigation->pushViewController(screen, false);
    desktop->show();
    system = std::make_unique<WindowSystem>(*desktop);
    settle();
    return screen;
  }

  void settle() {
    // The count of drawn frames matters too: a window not yet drawn may have no request
    // outstanding.
    EXPECT_TRUE(sandbox.runUntil([&] { return desktop->framesDrawn() > 0 && !desktop->frameRequested(); }));
    sandbox.runUntilIdle();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  void clickOn(UIView& view) {
    const CGPoint at = middleOnScreen(view);
    system->click(at.x, at.y);
    settle();
  }

  std::unique_ptr<DesktopWindow> desktop;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<UIWindow> root;
  std::unique_ptr<WindowSystem> system;
};
