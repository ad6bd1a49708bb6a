#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIBarItem.h"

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

  UITabBarItem() = default;  // use create()

 private:
  std::shared_ptr<UIImage> selectedImage_;
  std::optional<std::string> badgeValue_;
};
