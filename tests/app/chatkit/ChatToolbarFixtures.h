/*
 * Puts a real input bar at the bottom of a screen in a window and records what it reports to its
 * delegate. A test calls show() first, acts on the bar through the driver, then reads the
 * listener's lists; until show() runs, host, window and bar are null. Calling show() again
 * replaces these three for another phone, but the listener lives for the whole test and its lists
 * keep growing.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/chatkit/EaseChatToolbar.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

// What the chat screen hears from its input bar.
class BarListener : public EMChatToolbarDelegate {
 public:
  void chatToolbarDidChangeFrameToHeight(CGFloat height) override { heights.push_back(height); }
  void inputTextViewWillBeginEditing(EaseTextView&) override { events.push_back("willBegin"); }
  void inputTextViewDidBeginEditing(EaseTextView&) override { events.push_back("didBegin"); }
  void didSendText(const std::string& text) override { sent.push_back(text); }
  // The text is recorded with or without an emotion, so emotions can be shorter than sent and
  // their indices need not match. The any_cast needs exactly shared_ptr<EaseEmotion> and throws
  // for another stored type.
  void didSendTextWithExt(const std::string& text, const std::map<std::string, std::any>& ext) override {
    sent.push_back(text);
    if (auto it = ext.find("em_emotion"); it != ext.end()) {
      emotions.push_back(std::any_cast<std::shared_ptr<EaseEmotion>>(it->second));
    }
  }
  // Returns the answer the test chose in takesAt, which has to be set before the typing that
  // triggers the call.
  bool didInputAtInLocation(std::size_t location) override {
    atLocations.push_back(location);
    return takesAt;
  }
  bool didDeleteCharacterFromLocation(std::size_t location) override {
    deleteLocations.push_back(location);
    return takesDelete;
  }
  void didStartRecordingVoiceAction(UIView&) override { events.push_back("start"); }
  void didCancelRecordingVoiceAction(UIView&) override { events.push_back("cancel"); }
  void didFinishRecoingVoiceAction(UIView&) override { events.push_back("finish"); }
  void didDragOutsideAction(UIView&) override { events.push_back("outside"); }
  void didDragInsideAction(UIView&) override { events.push_back("inside"); }

  std::vector<CGFloat> heights;
  // Editing and recording share one list, so a test can check their order.
  std::vector<std::string> events;
  std::vector<std::string> sent;
  std::vector<std::shared_ptr<EaseEmotion>> emotions;
  std::vector<std::size_t> atLocations;
  std::vector<std::size_t> deleteLocations;
  bool takesAt = false;
  bool takesDelete = false;
};

// A screen with the input bar at its bottom, as the chat screen places it, on the phone asked for.
class ToolbarTest : public AppSandboxTest {
 protected:
  // The screen model is shared between tests, so the default phone is put back.
  void TearDown() override { UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667); }

  void show(UIScreenModel model = UIScreenModel::Phone375x667, long type = 0) {
    // Must come before the host is created, because the bar's frame is computed from the host's
    // bounds. On the default phone the bar starts at 667 - 46 = 621.
    UIScreen::mainScreen().setModel(model);
    host = UIViewController::create();
    window = driver.showInWindow(host);
    const CGRect bounds = host->view()->bounds();
    bar = EaseChatToolbar::create(CGRectMake(0, bounds.size.height - 46, bounds.size.width, 46), type);
    bar->setDelegate(listener);
    bar->setIsViewAppear(true);
    host->view()->addSubview(bar);
    driver.settle();
  }

  // Needs show() to have run, as it reads the bar.
  CGFloat bottom() const { return CGRectGetMaxY(bar->frame()); }

  UIDriver driver;
  std::shared_ptr<UIViewController> host;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<EaseChatToolbar> bar;
  // The fixture holds its own reference, so the listener outlasts the bars that show() replaces.
  std::shared_ptr<BarListener> listener = std::make_shared<BarListener>();
};
