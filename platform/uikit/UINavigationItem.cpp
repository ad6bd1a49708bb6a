/*
 * Holds what one screen puts in the navigation bar and tells the bar when it changes. The setters
 * store the new value first and then reach changed(), which asks the owner view for a new layout
 * and drawing. The single-item accessors work on the front of the left or right list, so there is
 * no second copy to keep in step.
 */
#include "platform/uikit/UINavigationItem.h"

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

std::shared_ptr<UINavigationItem> UINavigationItem::create(const std::string& title) {
  auto item = std::make_shared<UINavigationItem>();
  item->title_ = title;
  return item;
}

void UINavigationItem::setTitle(const std::string& title) {
  title_ = title;
  changed();
}

void UINavigationItem::setTitleView(std::shared_ptr<UIView> view) {
  titleView_ = std::move(view);
  changed();
}

std::shared_ptr<UIBarButtonItem> UINavigationItem::leftBarButtonItem() const {
  return leftItems_.empty() ? nullptr : leftItems_.front();
}

// Replaces the whole left list, not just its first item; null leaves the list empty.
void UINavigationItem::setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated) {
  std::vector<std::shared_ptr<UIBarButtonItem>> items;
  if (item) items.push_back(std::move(item));
  setLeftBarButtonItems(std::move(items), animated);
}

void UINavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
  leftItems_ = std::move(items);
  changed();
}

std::shared_ptr<UIBarButtonItem> UINavigationItem::rightBarButtonItem() const {
  return rightItems_.empty() ? nullptr : rightItems_.front();
}

void UINavigationItem::setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated) {
  std::vector<std::shared_ptr<UIBarButtonItem>> items;
  if (item) items.push_back(std::move(item));
  setRightBarButtonItems(std::move(items), animated);
}

void UINavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
  rightItems_ = std::move(items);
  changed();
}

void UINavigationItem::setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
  backItem_ = std::move(item);
  changed();
}

void UINavigationItem::setHidesBackButton(bool hides, bool) {
  hidesBackButton_ = hides;
  changed();
}

// The owner is held weakly, so an item whose bar is gone, or that was never given one, just keeps
// its new values.
void UINavigationItem::changed() {
  if (auto owner = owner_.lock()) {
    owner->setNeedsLayout();
    owner->setNeedsDisplay();
  }
}
