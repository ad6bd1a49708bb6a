#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"

class UIImage;

// Pictures clipped to a chat bubble: a rounded body (corner radius 6) with a 6-point arrow on one
// side whose tip sits 18 points down, for picture messages (right: the user's own, left: received).
class WYArrowImageTool final {
 public:
  static constexpr CGFloat kArrowWidth = 6;

  static std::shared_ptr<UIImage> arrowRightImage(const std::shared_ptr<UIImage>& image, const CGSize& size);
  static std::shared_ptr<UIImage> arrowLeftImage(const std::shared_ptr<UIImage>& image, const CGSize& size);

  WYArrowImageTool() = delete;
};
