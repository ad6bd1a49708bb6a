#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIBarButtonItem;

// The doodle screen's tool bar: bar button items as buttons from the left edge, redrawn when an
// item's title or enabled state changes. Where it shows no item, touches go through to what lies
// beneath (the picture may reach under the bar). Main thread.
class DrawToolbar final : public UIView {
 public:
  static constexpr CGFloat kItemGap = 12;
  static constexpr CGFloat kMinItemWidth = 44;

  static std::shared_ptr<DrawToolbar> create(const CGRect& frame = CGRectZero) {
    return construct<DrawToolbar>(frame);
  }

  const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items);
  // The button showing the item, once laid out; null for an item not on the bar.
  std::shared_ptr<UIView> viewForItem(const std::shared_ptr<UIBarButtonItem>& item);

  void layoutSubviews() override;
  std::shared_ptr<UIView> hitTest(const CGPoint& point, const UIEvent* event = nullptr) override;

 private:
  void rebuildIfChanged();

  std::vector<std::shared_ptr<UIBarButtonItem>> items_;
  std::vector<std::shared_ptr<UIView>> itemViews_;
  std::vector<std::string> builtFrom_;  // title and enabled state of each item shown
};
