/*
 * Chooses which of the view's pictures is current and paints it where the content mode puts it.
 * The choice is made afresh in displayedImage, which both sizing and drawing call, so they follow
 * one rule. Frame animation keeps no frame counter: startAnimating records a clock time, and the
 * frame is worked out from the time elapsed at the moment of asking. drawRect then places the
 * picture through imageRectForContentMode, or over the whole bounds when it has cap insets.
 */
#include "platform/uikit/UIImageView.h"

#include <cairo.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

namespace {
double imageViewNow() { return Clock::secondsSince1970(Clock::current().now()); }
}  // namespace

UIImageView::UIImageView() { setUserInteractionEnabled(false); }

// A null image gives an empty view at the origin rather than a failure.
std::shared_ptr<UIImageView> UIImageView::createWithImage(const std::shared_ptr<UIImage>& image) {
  const CGSize s = image ? image->size() : CGSizeZero;
  auto view = create(CGRectMake(0, 0, s.width, s.height));
  view->setImage(image);
  return view;
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
  highlightedImage_ = std::move(image);
  setNeedsDisplay();
}

void UIImageView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}

void UIImageView::setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) {
  animationImages_ = std::move(images);
  // Without frames the animation ends here, so a later non-empty list stays still until
  // startAnimating is called again.
  if (animationImages_.empty()) animating_ = false;
}

void UIImageView::startAnimating() {
  if (animationImages_.empty()) return;
  animating_ = true;
  // Calling this during an animation moves the start time, so it begins again at the first frame.
  animationStart_ = imageViewNow();
  setNeedsDisplay();
}

void UIImageView::stopAnimating() {
  animating_ = false;
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
  if (animating_ && !animationImages_.empty()) {
    const double count = static_cast<double>(animationImages_.size());
    // With no duration set, 12 frames take 12 / 30 = 0.4 s. The list is not empty here, so the
    // round is above zero and can be divided by below.
    const double round = animationDuration_ > 0 ? animationDuration_ : count / 30.0;
    const double elapsed = imageViewNow() - animationStart_;
    // A repeat count of zero or less runs on without end. Three rounds of 0.4 s give way to the
    // plain image from 1.2 s on.
    if (animationRepeatCount_ > 0 && elapsed >= round * animationRepeatCount_) return image_;
    const double phase = std::fmod(elapsed, round) / round;
    // For 12 frames in 0.4 s, 0.55 s elapsed leaves 0.15 s of the round, a phase of 0.375, and 4.5
    // truncates to frame 4. The cap keeps a product rounded up to the count inside the list.
    const auto index = std::min(animationImages_.size() - 1, static_cast<std::size_t>(phase * count));
    return animationImages_[index];
  }
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

CGSize UIImageView::sizeThatFits(const CGSize&) const {
  auto image = displayedImage();
  return image ? image->size() : CGSizeZero;
}

CGSize UIImageView::intrinsicContentSize() const {
  auto image = displayedImage();
  // Minus one stands for "no intrinsic size", which layout can tell apart from a picture of zero
  // size.
  return image ? image->size() : CGSize{-1, -1};
}

CGRect UIImageView::imageRectForContentMode(const CGSize& s, const CGRect& b, UIViewContentMode mode) {
  // An empty size would make the scale factors below divide by zero.
  if (s.width <= 0 || s.height <= 0) return b;
  const CGFloat midX = CGRectGetMidX(b), midY = CGRectGetMidY(b);
  switch (mode) {
    case UIViewContentModeScaleAspectFit:
    case UIViewContentModeScaleAspectFill: {
      const CGFloat fx = b.size.width / s.width, fy = b.size.height / s.height;
      // A 200x100 picture in 100x100 bounds has factors 0.5 and 1. Fit takes 0.5 and gives 100x50
      // at y 25; fill takes 1 and gives 200x100 at x -50, overhanging both sides.
      const CGFloat f = mode == UIViewContentModeScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
      return CGRectMake(midX - s.width * f / 2, midY - s.height * f / 2, s.width * f, s.height * f);
    }
    case UIViewContentModeCenter: return CGRectMake(midX - s.width / 2, midY - s.height / 2, s.width, s.height);
    case UIViewContentModeTop: return CGRectMake(midX - s.width / 2, b.origin.y, s.width, s.height);
    case UIViewContentModeBottom: return CGRectMake(midX - s.width / 2, CGRectGetMaxY(b) - s.height, s.width, s.height);
    case UIViewContentModeLeft: return CGRectMake(b.origin.x, midY - s.height / 2, s.width, s.height);
    case UIViewContentModeRight: return CGRectMake(CGRectGetMaxX(b) - s.width, midY - s.height / 2, s.width, s.height);
    case UIViewContentModeTopLeft: return CGRectMake(b.origin.x, b.origin.y, s.width, s.height);
    case UIViewContentModeTopRight: return CGRectMake(CGRectGetMaxX(b) - s.width, b.origin.y, s.width, s.height);
    case UIViewContentModeBottomLeft: return CGRectMake(b.origin.x, CGRectGetMaxY(b) - s.height, s.width, s.height);
    case UIViewContentModeBottomRight:
      return CGRectMake(CGRectGetMaxX(b) - s.width, CGRectGetMaxY(b) - s.height, s.width, s.height);
    // The remaining modes stretch the picture over the whole bounds.
    default: return b;
  }
}

void UIImageView::drawRect(const CGRect&) {
  // Asked once and kept, because a second call could land on the next animation frame and mix two
  // pictures.
  auto image = displayedImage();
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!image || !cr) return;
  // Resizable pictures fill the view through their slices whatever the content mode.
  const bool sliced = !(image->capInsets() == UIEdgeInsetsZero);
  const CGRect target = sliced ? bounds() : imageRectForContentMode(image->size(), bounds(), contentMode());
  if (image->renderingMode() != UIImageRenderingModeAlwaysTemplate) {
    image->drawInRect(target);
    return;
  }
  // A template picture is a stencil: its alpha, painted in the tint colour.
  cairo_push_group(cr);
  image->drawInRect(target);
  // Popping the group restores the state saved by the push, so the tint has to be set after it.
  // The returned pattern belongs to this method, which destroys it once the mask is painted.
  cairo_pattern_t* stencil = cairo_pop_group(cr);
  cairo_support::setSource(cr, tintColor());
  cairo_mask(cr, stencil);
  cairo_pattern_destroy(stencil);
}
