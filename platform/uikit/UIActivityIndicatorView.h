/*
 * Declares a spinner view whose style gives its colour and size and whose animating flag, together
 * with hidesWhenStopped, gives its visibility.
 */
#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

// The two white styles differ only in size, and the two small ones only in colour.
enum UIActivityIndicatorViewStyle {
  UIActivityIndicatorViewStyleWhiteLarge,
  UIActivityIndicatorViewStyleWhite,
  UIActivityIndicatorViewStyleGray,
};

// A spinner. It is hidden while stopped unless told otherwise.
class UIActivityIndicatorView : public UIView {
 public:
  static std::shared_ptr<UIActivityIndicatorView> create(const CGRect& frame = CGRectZero) {
    return construct<UIActivityIndicatorView>(frame);
  }
  // initWithActivityIndicatorStyle: the style's own size (37 large, 20 otherwise).
  static std::shared_ptr<UIActivityIndicatorView> createWithStyle(UIActivityIndicatorViewStyle style);

  UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
  UIColor color() const { return color_; }
  void setColor(const UIColor& color);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  CGSize sizeThatFits(const CGSize& size) const override;
  // The zero size is only a filler, since sizeThatFits answers from the style alone.
  CGSize intrinsicContentSize() const override { return sizeThatFits(CGSizeZero); }
  void drawRect(const CGRect& rect) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // Style and colour start as a matching pair: white is also what setting this style would give.
  UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyleWhite;
  UIColor color_ = UIColor::whiteColor();
  // With animating_ false, this default makes a new spinner start hidden, until startAnimating()
  // is called.
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};
