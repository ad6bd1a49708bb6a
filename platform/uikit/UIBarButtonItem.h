#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIBarItem.h"
#include "platform/uikit/UIColor.h"

enum UIBarButtonItemStyle { UIBarButtonItemStylePlain, UIBarButtonItemStyleBordered, UIBarButtonItemStyleDone };

// An item of a navigation bar: a title or an image that the bar shows as a button, or a custom view
// (a button of the screen's own) that the bar places as it is. A tap on a title or image item calls
// its action; a custom view handles its own touches.
class UIBarButtonItem final : public UIBarItem {
 public:
  using Action = std::function<void(UIBarButtonItem& sender)>;

  static std::shared_ptr<UIBarButtonItem> createWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                          Action action = {});
  static std::shared_ptr<UIBarButtonItem> createWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style,
                                                          Action action = {});
  static std::shared_ptr<UIBarButtonItem> createWithCustomView(std::shared_ptr<UIView> customView);

  // The action as a weak target and a member: nothing happens once the target has gone.
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
    std::weak_ptr<T> weak = target;
    setAction([weak, action](UIBarButtonItem&) {
      if (auto strong = weak.lock()) ((*strong).*action)();
    });
  }
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*action)(UIBarButtonItem&)) {
    std::weak_ptr<T> weak = target;
    setAction([weak, action](UIBarButtonItem& sender) {
      if (auto strong = weak.lock()) ((*strong).*action)(sender);
    });
  }
  void setAction(Action action) { action_ = std::move(action); }
  bool hasAction() const { return static_cast<bool>(action_); }
  // What a tap on the item's button does; nothing while disabled.
  void performAction();

  UIBarButtonItemStyle style() const { return style_; }
  void setStyle(UIBarButtonItemStyle style) { style_ = style; }
  const std::shared_ptr<UIView>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<UIView> view);
  // Unset (clear) takes the bar's tint.
  UIColor tintColor() const { return tintColor_; }
  void setTintColor(const UIColor& color);
  CGFloat width() const { return width_; }
  void setWidth(CGFloat width) { width_ = width; }

  UIBarButtonItem() = default;  // use the factories

 private:
  Action action_;
  UIBarButtonItemStyle style_ = UIBarButtonItemStylePlain;
  std::shared_ptr<UIView> customView_;
  UIColor tintColor_;
  CGFloat width_ = 0;
};
