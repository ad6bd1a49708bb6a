/*
 * Builds bar items from a title, an image or a custom view and runs their tap action; a new custom
 * view or tint is followed by changed(), unlike the header's inline setters.
 */
#include "platform/uikit/UIBarButtonItem.h"

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::createWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                                  Action action) {
  auto item = std::make_shared<UIBarButtonItem>();
  item->setTitle(title);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::createWithImage(std::shared_ptr<UIImage> image,
                                                                  UIBarButtonItemStyle style, Action action) {
  auto item = std::make_shared<UIBarButtonItem>();
  item->setImage(std::move(image));
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

// No action is set here, so performAction() does nothing until one is given.
std::shared_ptr<UIBarButtonItem> UIBarButtonItem::createWithCustomView(std::shared_ptr<UIView> customView) {
  auto item = std::make_shared<UIBarButtonItem>();
  item->customView_ = std::move(customView);
  return item;
}

// An item with an action must be owned by a shared_ptr, as the factories arrange, for
// shared_from_this() to work.
void UIBarButtonItem::performAction() {
  if (!isEnabled() || !action_) return;
  // The action may drop the last owner of this item (a screen replacing its bar items).
  auto keep = shared_from_this();
  // The action may call setAction() on this item; the copy keeps the running callable and its
  // captures alive.
  Action action = action_;
  action(*this);
}

void UIBarButtonItem::setCustomView(std::shared_ptr<UIView> view) {
  customView_ = std::move(view);
  changed();
}

void UIBarButtonItem::setTintColor(const UIColor& color) {
  tintColor_ = color;
  changed();
}
