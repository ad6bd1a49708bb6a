#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIView.h"

class UIBarButtonItem;
class UINavigationItem;

enum UIBarStyle { UIBarStyleDefault, UIBarStyleBlack };
enum UIBarPosition { UIBarPositionAny, UIBarPositionBottom, UIBarPositionTop, UIBarPositionTopAttached };
enum UIBarMetrics { UIBarMetricsDefault, UIBarMetricsCompact };

// The bar at the top of a navigation stack: a stack of navigation items, the top one shown with its
// title (or title view) in the middle, its left items (or a back button to the item below) and its
// right items. Custom views of items are placed as they are; title and image items and the back
// button become buttons of the bar.
class UINavigationBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 44;

  static std::shared_ptr<UINavigationBar> create(const CGRect& frame = CGRectZero);

  const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated = false);
  std::shared_ptr<UINavigationItem> topItem() const;
  std::shared_ptr<UINavigationItem> backItem() const;

  // Look. An unset (clear) bar tint draws the platform's light grey-white.
  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle style);
  UIColor barTintColor() const { return barTintColor_; }
  void setBarTintColor(const UIColor& color);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent);
  const NSAttributeDictionary& titleTextAttributes() const { return titleTextAttributes_; }
  void setTitleTextAttributes(const NSAttributeDictionary& attributes);
  std::shared_ptr<UIImage> backgroundImageForBarMetrics(UIBarMetrics metrics) const;
  void setBackgroundImage(std::shared_ptr<UIImage> image, UIBarMetrics metrics);
  void setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition position, UIBarMetrics metrics);
  // The line under the bar; null draws the default hairline.
  const std::shared_ptr<UIImage>& shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<UIImage> image);

  // The title shown (the title view's text when it has one) and the back button's title ("" when none).
  std::string displayedTitle() const;
  std::string backButtonTitle() const;
  // The views the bar placed for the top item, in order: back or left items, then right items.
  std::shared_ptr<UIView> backButtonView() const { return backButton_; }
  std::vector<std::shared_ptr<UIView>> leftItemViews() const;
  std::vector<std::shared_ptr<UIView>> rightItemViews() const;

  // What the back button does (the navigation controller pops).
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
  void pressBackButton();

  void layoutSubviews() override;
  void drawRect(const CGRect& rect) override;
  std::string displayedText() const override { return displayedTitle(); }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIView> viewForItem(const std::shared_ptr<UIBarButtonItem>& item);
  void rebuildItemViews();
  // What the placed views were made from; a difference makes them again at the next layout.
  struct BuiltFrom {
    std::shared_ptr<UINavigationItem> top;
    std::shared_ptr<UINavigationItem> below;
    std::vector<const void*> identities;
    std::vector<std::string> titles;
    bool operator==(const BuiltFrom&) const = default;
  };
  BuiltFrom currentSource() const;

  std::vector<std::shared_ptr<UINavigationItem>> items_;
  UIBarStyle barStyle_ = UIBarStyleDefault;
  UIColor barTintColor_;
  bool translucent_ = true;
  NSAttributeDictionary titleTextAttributes_;
  std::shared_ptr<UIImage> backgroundImage_;
  std::shared_ptr<UIImage> compactBackgroundImage_;
  std::shared_ptr<UIImage> shadowImage_;
  std::function<void()> backAction_;

  // Views placed for the top item (custom views, or buttons made for title and image items).
  std::shared_ptr<UIView> backButton_;
  std::vector<std::shared_ptr<UIView>> leftViews_;
  std::vector<std::shared_ptr<UIView>> rightViews_;
  std::shared_ptr<UIView> titleView_;
  BuiltFrom builtFrom_;
};
