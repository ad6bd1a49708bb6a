/*
 * Cuts a picture to a bubble outline; both public functions use one helper and differ only in the
 * side the arrow stands on.
 */
#include "app/core/WYArrowImageTool.h"

#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace {

std::shared_ptr<UIImage> clipped(const std::shared_ptr<UIImage>& image, const CGSize& size, bool arrowOnRight) {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  const CGFloat w = size.width;
  const CGFloat h = size.height;
  const CGFloat a = WYArrowImageTool::kArrowWidth;
  UIGraphicsBeginImageContextWithOptions(size, false, 0);
  UIBezierPath path =
      UIBezierPath::bezierPathWithRoundedRect(arrowOnRight ? CGRectMake(0, 0, w - a, h) : CGRectMake(a, 0, w - a, h), 6);
  // At a width of 100 with the arrow on the right, the body spans x 0 to 94, the triangle's base
  // is at 94 and its tip at 100.
  const CGFloat base = arrowOnRight ? w - a : a;
  const CGFloat tip = arrowOnRight ? w : 0;
  path.moveToPoint({base, 0});
  path.addLineToPoint({base, 13});
  path.addLineToPoint({tip, 18});
  path.addLineToPoint({base, 23});
  path.closePath();
  path.setUsesEvenOddFillRule(true);
  // The clip must come before the drawing, as it limits only what is drawn later; a null picture
  // leaves the result transparent.
  path.addClip();
  if (image) image->drawInRect(CGRectMake(0, 0, w, h));
  auto result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return result;
}

}  // namespace

std::shared_ptr<UIImage> WYArrowImageTool::arrowRightImage(const std::shared_ptr<UIImage>& image, const CGSize& size) {
  return clipped(image, size, true);
}

std::shared_ptr<UIImage> WYArrowImageTool::arrowLeftImage(const std::shared_ptr<UIImage>& image, const CGSize& size) {
  return clipped(image, size, false);
}
