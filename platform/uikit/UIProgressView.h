/*
 * Declares a progress bar view whose state is one fraction, a style and two colours. Code changes
 * them through setters, and drawing reads them back when the view is next painted. The fill colour
 * may be left unset, in which case the view's tint colour stands in for it.
 */
#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/UIView.h"

enum UIProgressViewStyle { UIProgressViewStyleDefault, UIProgressViewStyleBar };

// A thin bar filled to the progress (0 … 1).
class UIProgressView : public UIView {
 public:
  static std::shared_ptr<UIProgressView> create(const CGRect& frame = CGRectZero) {
    return construct<UIProgressView>(frame);
  }
  static std::shared_ptr<UIProgressView> createWithStyle(UIProgressViewStyle style);

  float progress() const { return progress_; }
  void setProgress(float progress) { setProgress(progress, false); }
  // Kept between 0 and 1.
  void setProgress(float progress, bool animated);
  UIProgressViewStyle progressViewStyle() const { return style_; }
  void setProgressViewStyle(UIProgressViewStyle style);
  UIColor progressTintColor() const;
  void setProgressTintColor(const UIColor& color);
  UIColor trackTintColor() const { return trackTintColor_; }
  void setTrackTintColor(const UIColor& color);

  CGSize sizeThatFits(const CGSize& size) const override { return {size.width, 2}; }
  void drawRect(const CGRect& rect) override;
  // An unset progress tint is looked up at drawing time, so a changed tint needs only a redraw.
  void tintColorDidChange() override { setNeedsDisplay(); }

 private:
  float progress_ = 0;
  UIProgressViewStyle style_ = UIProgressViewStyleDefault;
  // Empty means the tint colour is used; once set, no setter here empties it again.
  std::optional<UIColor> progressTintColor_;
  UIColor trackTintColor_ = UIColor(0.72, 0.72, 0.72, 1);
};
