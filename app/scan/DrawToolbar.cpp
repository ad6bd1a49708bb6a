/*
 * Turns bar button items into views and lays them out in a row from the left. setItems() only
 * marks the toolbar for layout; layoutSubviews() then lets rebuildIfChanged() recreate the views
 * if needed and places them. items_ and itemViews_ run in parallel by index, which the layout and
 * viewForItem() rely on.
 */
#include "app/scan/DrawToolbar.h"

#include <algorithm>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIBarButtonView.h"

void DrawToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
  for (auto& item : items_) item->setOwnerView({});
  items_ = std::move(items);
  for (auto& item : items_) item->setOwnerView(std::static_pointer_cast<UIView>(shared()));
  // Forces a rebuild even when the new titles match the old ones. For an empty list it is the size
  // check in rebuildIfChanged() that gets the leftover views removed.
  builtFrom_.clear();
  setNeedsLayout();
}

std::shared_ptr<UIView> DrawToolbar::viewForItem(const std::shared_ptr<UIBarButtonItem>& item) {
  // New items get their views during layout, so a pending one has to run before the lookup.
  layoutIfNeeded();
  for (std::size_t i = 0; i < items_.size() && i < itemViews_.size(); ++i) {
    if (items_[i] == item) return itemViews_[i];
  }
  return nullptr;
}

void DrawToolbar::rebuildIfChanged() {
  std::vector<std::string> source;
  // An enabled "Undo" gives "Undo" and a disabled one "Undo\x01", so a change of state alone also
  // rebuilds the views.
  for (auto& item : items_) source.push_back(item->title() + (item->isEnabled() ? "" : "\x01"));
  if (source == builtFrom_ && itemViews_.size() == items_.size()) return;
  builtFrom_ = std::move(source);
  for (auto& view : itemViews_) view->removeFromSuperview();
  itemViews_.clear();
  for (auto& item : items_) {
    std::shared_ptr<UIView> view = item->customView();
    if (!view) {
      std::weak_ptr<UIBarButtonItem> weak = item;
      auto button = UIBarButtonView::create(item->title(), item->image(), false, [weak] {
        if (auto strong = weak.lock()) strong->performAction();
      });
      button->setEnabled(item->isEnabled());
      button->setTitleTextAttributes(item->titleTextAttributes());
      if (!item->tintColor().isClear()) button->setTintColor(item->tintColor());
      view = button;
    }
    addSubview(view);
    itemViews_.push_back(view);
  }
}

void DrawToolbar::layoutSubviews() {
  rebuildIfChanged();
  const CGFloat height = bounds().size.height;
  CGFloat x = kItemGap;
  for (std::size_t i = 0; i < itemViews_.size(); ++i) {
    auto& view = itemViews_[i];
    CGFloat width = items_[i]->width();
    // A positive width set on the item wins; otherwise a button gets its preferred width, but at
    // least kMinItemWidth, and a custom view keeps its own.
    if (width <= 0) {
      if (auto button = std::dynamic_pointer_cast<UIBarButtonView>(view)) {
        width = std::max(kMinItemWidth, button->preferredWidth());
      } else {
        width = view->frame().size.width;
      }
    }
    // A custom view keeps its height and is centred, so one 30 high in a 44-point bar gets y = 7;
    // built buttons fill the height.
    if (items_[i]->customView()) {
      view->setFrame(
          CGRectMake(x, (height - view->frame().size.height) / 2, width, view->frame().size.height));
    } else {
      view->setFrame(CGRectMake(x, 0, width, height));
    }
    x += width + kItemGap;
  }
}

std::shared_ptr<UIView> DrawToolbar::hitTest(const CGPoint& point, const UIEvent* event) {
  // A touch that hits no item counts as a miss, so it can reach views behind the toolbar.
  auto hit = UIView::hitTest(point, event);
  return hit.get() == this ? nullptr : hit;
}
