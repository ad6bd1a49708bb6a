/*
 * Stores a bar item's properties and, after a setter here, has changed() mark the owning bar for
 * layout and redraw.
 */
#include "platform/uikit/UIBarItem.h"

#include "platform/uikit/UIView.h"

void UIBarItem::setTitle(const std::string& title) {
  title_ = title;
  changed();
}

void UIBarItem::setImage(std::shared_ptr<UIImage> image) {
  image_ = std::move(image);
  changed();
}

void UIBarItem::setImageInsets(const UIEdgeInsets& insets) {
  imageInsets_ = insets;
  changed();
}

void UIBarItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void UIBarItem::setTitleTextAttributes(const NSAttributeDictionary& attributes) {
  titleTextAttributes_ = attributes;
  changed();
}

void UIBarItem::changed() {
  // The weak owner may be unset or gone; then the new value is just kept.
  if (auto owner = owner_.lock()) {
    owner->setNeedsLayout();
    owner->setNeedsDisplay();
  }
}
