#pragma once

#include <memory>

#include "platform/uikit/UIControl.h"

// An on/off switch of the platform's fixed size (51 × 31). A tap (touch up inside) flips it and
// sends value-changed; setting it in code sends nothing.
class UISwitch : public UIControl {
 public:
  static std::shared_ptr<UISwitch> create(const CGRect& frame = CGRectZero) { return construct<UISwitch>(frame); }

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn(on, false); }
  void setOn(bool on, bool animated);
  UIColor onTintColor() const { return onTintColor_; }
  void setOnTintColor(const UIColor& color);
  UIColor thumbTintColor() const { return thumbTintColor_; }
  void setThumbTintColor(const UIColor& color);

  void setFrame(const CGRect& frame) override;
  CGSize sizeThatFits(const CGSize& size) const override;
  CGSize intrinsicContentSize() const override { return sizeThatFits(CGSizeZero); }
  void drawRect(const CGRect& rect) override;

 protected:
  void endTracking(const CGPoint& location, UIEvent* event) override;

 private:
  bool on_ = false;
  UIColor onTintColor_ = UIColor(0.3, 0.85, 0.39, 1);
  UIColor thumbTintColor_ = UIColor::whiteColor();
};
