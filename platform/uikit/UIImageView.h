#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

// Shows a picture placed by the content mode. Template pictures are painted in the tint colour.
// Image views do not take touches unless told to.
class UIImageView : public UIView {
 public:
  static std::shared_ptr<UIImageView> create(const CGRect& frame = CGRectZero) {
    return construct<UIImageView>(frame);
  }
  // A view the size of the picture.
  static std::shared_ptr<UIImageView> createWithImage(const std::shared_ptr<UIImage>& image);
  UIImageView();

  const std::shared_ptr<UIImage>& image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImage>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<UIImage> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  // Frame animation: the frames and the time of one round (0: a thirtieth of a second per frame).
  const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images);
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  long animationRepeatCount() const { return animationRepeatCount_; }
  void setAnimationRepeatCount(long count) { animationRepeatCount_ = count; }
  // While animating the view shows the frame the clock has reached (see currentAnimationFrame).
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // The picture shown now: the animation frame when animating, else the (highlighted) image.
  std::shared_ptr<UIImage> displayedImage() const;

  CGSize sizeThatFits(const CGSize& size) const override;
  CGSize intrinsicContentSize() const override;
  void drawRect(const CGRect& rect) override;
  void tintColorDidChange() override { setNeedsDisplay(); }

  // Where the picture lands in `bounds` for a content mode (also used by buttons).
  static CGRect imageRectForContentMode(const CGSize& imageSize, const CGRect& bounds, UIViewContentMode mode);

 private:
  std::shared_ptr<UIImage> image_;
  std::shared_ptr<UIImage> highlightedImage_;
  bool highlighted_ = false;
  std::vector<std::shared_ptr<UIImage>> animationImages_;
  double animationDuration_ = 0;
  long animationRepeatCount_ = 0;
  bool animating_ = false;
  double animationStart_ = 0;
};
