#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIFont.h"

class UIBarButtonItem;
class UINavigationBar;

// The navigation-bar kit every native screen uses: bar button items, title views, marker images and
// bar styles, built from fixed fonts, sizes, pictures and colours. No state: each call makes new
// objects for the caller, or restyles the bar it is given.
class VTCustomUI final {
 public:
  // A target held weakly with its action (or a block), wired to a button's touch-up-inside.
  class Action {
   public:
    Action() = default;
    template <class T>
    Action(const std::shared_ptr<T>& target, void (T::*action)())
        : wire_([weak = std::weak_ptr<T>(target), action](UIControl& button) {
            if (auto strong = weak.lock()) button.addTarget(strong, action, UIControlEventTouchUpInside);
          }) {}
    template <class T, class Sender>
    Action(const std::shared_ptr<T>& target, void (T::*action)(Sender&))
        : wire_([weak = std::weak_ptr<T>(target), action](UIControl& button) {
            if (auto strong = weak.lock()) button.addTarget(strong, action, UIControlEventTouchUpInside);
          }) {}
    Action(std::function<void()> block);  // NOLINT: a block stands for a target and its action
    void wire(UIControl& button) const;

   private:
    std::function<void(UIControl&)> wire_;
  };

  // The standard back button ("返回" beside the arrow), 60 x 44; the base screen builds the same one.
  static std::shared_ptr<UIButton> whiteArrowButton(const Action& action);
  static std::shared_ptr<UIBarButtonItem> whiteArrowItem(const Action& action);
  static std::shared_ptr<UIBarButtonItem> itemWithTitle(const std::string& title, const Action& action);
  static std::shared_ptr<UIBarButtonItem> rightItem(const Action& action, std::shared_ptr<UIImage> image);
  // rightItem:withTartget:withAction:andImage:, the titled form on the stretched background.
  static std::shared_ptr<UIBarButtonItem> rightItem(const std::string& title, const Action& action,
                                                    std::shared_ptr<UIImage> image);
  static std::shared_ptr<UIBarButtonItem> imageItem(const Action& action, std::shared_ptr<UIImage> image);
  static std::shared_ptr<UIBarButtonItem> homeItem(const Action& action);
  static std::shared_ptr<UIBarButtonItem> editItem(const Action& action);
  static std::shared_ptr<UIBarButtonItem> refreshItem(const Action& action);
  static std::shared_ptr<UIBarButtonItem> addItem(const Action& action);
  static std::shared_ptr<UIBarButtonItem> addItem_WF(const Action& action);
  static std::shared_ptr<UIBarButtonItem> blueItem(const std::string& title, const Action& action);

  static std::shared_ptr<UILabel> titleLabel(const std::string& text);
  static std::shared_ptr<UILabel> titleLabelWidth(CGFloat width, const std::string& text);

  static void customStyleForNavigationBar(UINavigationBar& bar);
  static void navigationBarShadow(UINavigationBar& bar);
  static UIFont baseFontWithSize(CGFloat size);
  static UIFont navigationBarTitleFont();

  static std::shared_ptr<UIImage> dotImageWithColor(const UIColor& color);
  static std::shared_ptr<UIImage> rectImageWithColor(const UIColor& color);

  // Application-wide bar appearance for bars made after the call.
  static void modifyPopController();
  static void modifyPopControllerForFeedBack();
  static void customUIStyle();
  static void modifyDisController();

  VTCustomUI() = delete;
};
