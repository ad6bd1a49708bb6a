#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/UIControl.h"

// A thumb on a track between a minimum and a maximum value. A drag that starts on the thumb moves
// it and sends value-changed as it goes (or once at the end when not continuous); a touch on the
// bare track does nothing. Setting the value in code sends nothing.
class UISlider : public UIControl {
 public:
  static std::shared_ptr<UISlider> create(const CGRect& frame = CGRectZero) { return construct<UISlider>(frame); }

  float value() const { return value_; }
  void setValue(float value) { setValue(value, false); }
  // Kept between the minimum and the maximum.
  void setValue(float value, bool animated);
  float minimumValue() const { return minimumValue_; }
  void setMinimumValue(float value);
  float maximumValue() const { return maximumValue_; }
  void setMaximumValue(float value);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }
  UIColor minimumTrackTintColor() const;
  void setMinimumTrackTintColor(const UIColor& color);
  UIColor maximumTrackTintColor() const { return maximumTrackTintColor_; }
  void setMaximumTrackTintColor(const UIColor& color);

  virtual CGRect trackRectForBounds(const CGRect& bounds) const;
  virtual CGRect thumbRectForBounds(const CGRect& bounds, const CGRect& trackRect, float value) const;

  CGSize sizeThatFits(const CGSize& size) const override;
  void drawRect(const CGRect& rect) override;
  void tintColorDidChange() override { setNeedsDisplay(); }

 protected:
  bool beginTracking(const CGPoint& location, UIEvent* event) override;
  bool continueTracking(const CGPoint& location, UIEvent* event) override;
  void endTracking(const CGPoint& location, UIEvent* event) override;

 private:
  float valueAt(CGFloat x) const;

  float value_ = 0;
  float minimumValue_ = 0;
  float maximumValue_ = 1;
  bool continuous_ = true;
  bool changedWhileTracking_ = false;
  std::optional<UIColor> minimumTrackTintColor_;
  UIColor maximumTrackTintColor_ = UIColor(0.72, 0.72, 0.72, 1);
};
