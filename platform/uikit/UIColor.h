#pragma once

#include <string>

#include "platform/uikit/CGGeometry.h"

// A colour as red, green, blue and alpha components in 0…1 (device RGB). A value: copy it freely.
// The default colour is clear, which also stands for "no colour" where the platform would hold nil.
class UIColor final {
 public:
  constexpr UIColor() = default;
  constexpr UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
      : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

  static UIColor colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static UIColor colorWithWhite(CGFloat white, CGFloat alpha);
  static UIColor colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha);

  // The platform's named colours.
  static UIColor blackColor();
  static UIColor darkGrayColor();
  static UIColor lightGrayColor();
  static UIColor whiteColor();
  static UIColor grayColor();
  static UIColor redColor();
  static UIColor greenColor();
  static UIColor blueColor();
  static UIColor cyanColor();
  static UIColor yellowColor();
  static UIColor magentaColor();
  static UIColor orangeColor();
  static UIColor purpleColor();
  static UIColor brownColor();
  static UIColor clearColor();
  static UIColor groupTableViewBackgroundColor();
  // The default tint of system controls (0, 122, 255).
  static UIColor systemBlueColor();

  UIColor colorWithAlphaComponent(CGFloat alpha) const;

  CGFloat red() const { return red_; }
  CGFloat green() const { return green_; }
  CGFloat blue() const { return blue_; }
  CGFloat alpha() const { return alpha_; }
  bool getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
  bool getWhite(CGFloat* white, CGFloat* alpha) const;
  bool isClear() const { return alpha_ <= 0; }

  // Equal when every component matches, up to floating-point noise.
  bool isEqual(const UIColor& other) const;
  bool operator==(const UIColor& other) const { return isEqual(other); }

  // Make this the fill and stroke (or only one) colour of the current drawing context.
  void set() const;
  void setFill() const;
  void setStroke() const;

  // "#RRGGBBAA", for failure messages and logs.
  std::string description() const;

 private:
  CGFloat red_ = 0;
  CGFloat green_ = 0;
  CGFloat blue_ = 0;
  CGFloat alpha_ = 0;
};
