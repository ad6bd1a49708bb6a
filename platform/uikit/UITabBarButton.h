#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIControl.h"

class UITabBarItem;

// Internal to the view layer: one tab of a tab bar. It draws the item's image (the selected one while
// selected), its title and its badge, and runs its action on touch-up-inside.
class UITabBarButton final : public UIControl {
 public:
  static std::shared_ptr<UITabBarButton> create(std::shared_ptr<UITabBarItem> item, std::function<void()> action);

  const std::shared_ptr<UITabBarItem>& item() const { return item_; }
  void setColors(const UIColor& selected, const UIColor& unselected);

  void drawRect(const CGRect& rect) override;
  void layoutSubviews() override;
  std::string displayedText() const override;

 protected:
  void stateDidChange() override { setNeedsDisplay(); }

 private:
  std::shared_ptr<UITabBarItem> item_;
  UIColor selectedColor_ = UIColor::systemBlueColor();
  UIColor unselectedColor_ = UIColor(0.57, 0.57, 0.57, 1);
};
