#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIKitFwd.h"

class UIBarButtonItem;

// What a screen shows in the navigation bar while it is on top: a title (or a title view), items on
// the left and right, and the back item the next screen shows to return here.
class UINavigationItem final {
 public:
  static std::shared_ptr<UINavigationItem> create(const std::string& title = "");

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::shared_ptr<UIView>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<UIView> view);

  // The first of the left (right) items, or null.
  std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const;
  void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false);
  const std::vector<std::shared_ptr<UIBarButtonItem>>& leftBarButtonItems() const { return leftItems_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false);
  std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const;
  void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false);
  // Right items run from the right edge inwards.
  const std::vector<std::shared_ptr<UIBarButtonItem>>& rightBarButtonItems() const { return rightItems_; }
  void setRightBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false);

  // Shown by the bar when the next screen is on top (its title replaces this title there).
  const std::shared_ptr<UIBarButtonItem>& backBarButtonItem() const { return backItem_; }
  void setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides, bool animated = false);

  // The bar showing the item (set by the bar); told of changes.
  void setOwnerView(std::weak_ptr<UIView> view) { owner_ = std::move(view); }

 private:
  void changed();

  std::string title_;
  std::shared_ptr<UIView> titleView_;
  std::vector<std::shared_ptr<UIBarButtonItem>> leftItems_;
  std::vector<std::shared_ptr<UIBarButtonItem>> rightItems_;
  std::shared_ptr<UIBarButtonItem> backItem_;
  bool hidesBackButton_ = false;
  std::weak_ptr<UIView> owner_;
};
