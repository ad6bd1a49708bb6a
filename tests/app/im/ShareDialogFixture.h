/*
 * Shared ground for the share dialog tests. The dialog takes no content through its arguments, so
 * the helpers write a pending share into the ImManager singleton, open() shows the dialog the way
 * a screen would, and the lookups return its parts for checking. A share must therefore be set
 * before open() is called.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/im/SRAlertViewDelegate.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

// A key window to lay the dialog on and a pending share that starts empty in every test.
class ShareDialogTest : public ::testing::Test {
 protected:
  // Declared first, so it is built before the driver and the window and destroyed after them.
  AppSandbox sandbox;
  UIDriver driver;
  std::shared_ptr<UIWindow> window;

  void SetUp() override {
    clearPendingShare();
    window = driver.showInWindow(UIViewController::create());
  }
  // The managers are singletons that outlive a test, so they are cleared on both sides of each
  // one.
  void TearDown() override { clearPendingShare(); }

  static void clearPendingShare() {
    ImManager& im = ImManager::sharedInstance();
    im.setCfnShareType(0);
    im.setDic_share(Value());
    im.setImg_share(nullptr);
    im.setDic_talkto(Value());
    im.setDic_contact(Value());
    VTContactManager::sharedInstance().setSelectIm(false);
  }

  static Value linkTopic(const std::string& title = "周报", const std::string& description = "本周进展",
                         const std::string& openUrl = "http://example.test/report",
                         const std::string& iconUrl = "") {
    return Value{{"title", title}, {"description", description}, {"openUrl", openUrl}, {"iconUrl", iconUrl}};
  }

  // Sets all the slots it uses, so calling it again in a loop replaces the previous share; leaving
  // out the picture removes an earlier one.
  static void shareLink(int type, const Value& topic, std::shared_ptr<UIImage> picture = nullptr) {
    ImManager& im = ImManager::sharedInstance();
    im.setCfnShareType(type);
    im.setDic_share(Value{{"mode", "share"}, {"topic", topic}});
    im.setImg_share(std::move(picture));
    im.setDic_contact(Value{{"name", "张三"}});
  }

  static void sharePicture(std::shared_ptr<UIImage> picture) {
    ImManager& im = ImManager::sharedInstance();
    im.setCfnShareType(2);
    // No topic here: kind 2 is described by its picture alone.
    im.setDic_share(Value{{"mode", "share"}});
    im.setImg_share(std::move(picture));
    im.setDic_contact(Value{{"name", "张三"}});
  }

  // Shows the dialog as an opener does and finds it on the key window.
  std::shared_ptr<SRAlertView> open(const std::optional<std::string>& left = "",
                                    const std::optional<std::string>& right = "", long style = 0,
                                    std::weak_ptr<SRAlertViewDelegate> delegate = {}) {
    // An empty title still gives a button, while std::nullopt leaves it out.
    SRAlertView::sr_showAlertViewWithTitle("", "", left, right, style, std::move(delegate));
    return dialogOnWindow();
  }

  std::shared_ptr<SRAlertView> dialogOnWindow() const {
    for (auto& view : window->subviews()) {
      // The first dialog in subview order wins; without one the result is null, which tests use to
      // check that it has gone.
      if (auto dialog = std::dynamic_pointer_cast<SRAlertView>(view)) return dialog;
    }
    return nullptr;
  }

  // The card's direct subviews of a class whose frame starts at `origin`.
  template <class T>
  static std::shared_ptr<T> cardViewAt(const SRAlertView& dialog, const CGPoint& origin) {
    for (auto& view : dialog.alertView()->subviews()) {
      auto typed = std::dynamic_pointer_cast<T>(view);
      // The origin must match exactly, and subclasses of T count as well.
      if (typed && view->frame().origin == origin) return typed;
    }
    return nullptr;
  }

  // The separators: one-point lines in "cccccc".
  static std::vector<CGRect> separators(const SRAlertView& dialog) {
    std::vector<CGRect> lines;
    const UIColor grey = UIColor_HexRGB::colorFromHexRGB(Value("cccccc"));
    for (auto& view : dialog.alertView()->subviews()) {
      const CGRect f = view->frame();
      // Either side may be the thin one, so horizontal and vertical lines are both collected, in
      // subview order.
      if (view->backgroundColor() == grey && (f.size.width == 1 || f.size.height == 1)) lines.push_back(f);
    }
    return lines;
  }
};
