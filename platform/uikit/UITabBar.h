#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class UITabBarItem;
class UITabBarButton;

enum UITabBarItemPositioning {
  UITabBarItemPositioningAutomatic,
  UITabBarItemPositioningFill,
  UITabBarItemPositioningCentered,
};

// The bar of tabs at the bottom of a tab bar controller: one button per item, the selected one in the
// tint colour. Other views may be added on top (a red dot over a tab).
class UITabBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 49;

  static std::shared_ptr<UITabBar> create(const CGRect& frame = CGRectZero);

  const std::vector<std::shared_ptr<UITabBarItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<UITabBarItem>> items, bool animated = false);
  std::shared_ptr<UITabBarItem> selectedItem() const { return selectedItem_; }
  void setSelectedItem(std::shared_ptr<UITabBarItem> item);

  UIColor barTintColor() const { return barTintColor_; }
  void setBarTintColor(const UIColor& color);
  UIColor unselectedItemTintColor() const { return unselectedItemTintColor_; }
  void setUnselectedItemTintColor(const UIColor& color);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent);
  const std::shared_ptr<UIImage>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImage>& selectionIndicatorImage() const { return selectionIndicatorImage_; }
  void setSelectionIndicatorImage(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImage>& shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<UIImage> image);
  UITabBarItemPositioning itemPositioning() const { return itemPositioning_; }
  void setItemPositioning(UITabBarItemPositioning positioning);

  // The button of the item at `index` (null out of range).
  std::shared_ptr<UITabBarButton> buttonAtIndex(std::size_t index) const;
  // What a tap on a tab does (the tab bar controller selects it).
  void setSelectAction(std::function<void(std::size_t index)> action) { selectAction_ = std::move(action); }

  void layoutSubviews() override;
  void drawRect(const CGRect& rect) override;
  void tintColorDidChange() override;

 private:
  void refreshButtons();

  std::vector<std::shared_ptr<UITabBarItem>> items_;
  std::vector<std::shared_ptr<UITabBarButton>> buttons_;
  std::shared_ptr<UITabBarItem> selectedItem_;
  UIColor barTintColor_;
  UIColor unselectedItemTintColor_;
  bool translucent_ = true;
  std::shared_ptr<UIImage> backgroundImage_;
  std::shared_ptr<UIImage> selectionIndicatorImage_;
  std::shared_ptr<UIImage> shadowImage_;
  UITabBarItemPositioning itemPositioning_ = UITabBarItemPositioningAutomatic;
  std::function<void(std::size_t)> selectAction_;
};
