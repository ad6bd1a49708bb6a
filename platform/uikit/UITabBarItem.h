#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIBarItem.h"

// How far a tab's title is moved from where the bar puts it (positive: right and down).
struct UIOffset {
  CGFloat horizontal = 0;
  CGFloat vertical = 0;
};

// A tab: title, image, the image shown while selected, and a badge (none, or a text; an empty text
// shows a bare dot).

class UITabBarItem final : public UIBarItem {
 public:
  static std::shared_ptr<UITabBarItem> create(const std::string& title = "", std::shared_ptr<UIImage> image = nullptr,
                                              std::shared_ptr<UIImage> selectedImage = nullptr);

  // The image while selected; falls back to image().
  std::shared_ptr<UIImage> selectedImage() const;
  void setSelectedImage(std::shared_ptr<UIImage> image);

  const std::optional<std::string>& badgeValue() const { return badgeValue_; }
  void setBadgeValue(std::optional<std::string> value);

  UIOffset titlePositionAdjustment() const { return titlePositionAdjustment_; }
  void setTitlePositionAdjustment(const UIOffset& offset);

  UITabBarItem() = default;  // use create()

 private:
  std::shared_ptr<UIImage> selectedImage_;
  std::optional<std::string> badgeValue_;
  UIOffset titlePositionAdjustment_;
};
