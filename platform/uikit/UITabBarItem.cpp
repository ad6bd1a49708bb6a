/*
 * Holds what one tab shows, with setters that store the value and then call changed() so the
 * button displaying the item can update. Reads go straight to the stored fields, apart from the
 * selected image, which falls back to the normal one.
 */
#include "platform/uikit/UITabBarItem.h"

std::shared_ptr<UITabBarItem> UITabBarItem::create(const std::string& title, std::shared_ptr<UIImage> image,
                                                   std::shared_ptr<UIImage> selectedImage) {
  auto item = std::make_shared<UITabBarItem>();
  item->setTitle(title);
  item->setImage(std::move(image));
  // Assigned directly, without changed(): an item just made has no button to notify yet.
  item->selectedImage_ = std::move(selectedImage);
  return item;
}

std::shared_ptr<UIImage> UITabBarItem::selectedImage() const { return selectedImage_ ? selectedImage_ : image(); }

void UITabBarItem::setSelectedImage(std::shared_ptr<UIImage> image) {
  selectedImage_ = std::move(image);
  changed();
}

void UITabBarItem::setBadgeValue(std::optional<std::string> value) {
  badgeValue_ = std::move(value);
  changed();
}

void UITabBarItem::setTitlePositionAdjustment(const UIOffset& offset) {
  titlePositionAdjustment_ = offset;
  changed();
}
