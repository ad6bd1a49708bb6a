/*
 * Builds colours from RGB, white or hue components, and converts them back to components, a grey
 * level or text. The colorWith functions bring their input into 0…1 before they call the
 * constructor, which stores what it is given.
 */
#include "platform/uikit/UIColor.h"

#include <algorithm>
#include <cstdio>

namespace {
// std::clamp deduces one type from its three arguments, so this compiles only while CGFloat is
// double.
CGFloat clamp01(CGFloat v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

UIColor UIColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return UIColor(clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha));
}

UIColor UIColor::colorWithWhite(CGFloat white, CGFloat alpha) {
  const CGFloat w = clamp01(white);
  return UIColor(w, w, w, clamp01(alpha));
}

// Hue wraps round instead of being clamped: 1.0 is red again, and -0.25 equals 0.75. The other
// components are clamped.
UIColor UIColor::colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha) {
  const CGFloat h = (hue - std::floor(hue)) * 6, s = clamp01(saturation), v = clamp01(brightness);
  // The remainder matters when a tiny negative hue rounds up to a full turn: h is then 6, which
  // must count as sector 0.
  const int sector = static_cast<int>(h) % 6;
  const CGFloat f = h - std::floor(h);
  // p is the lowest component, q falls and t rises across the sector. Hue 1/12 at full saturation
  // and brightness gives h 0.5, sector 0, f 0.5, p 0 and t 0.5, so (1, 0.5, 0), an orange.
  const CGFloat p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: return UIColor(v, t, p, clamp01(alpha));
    case 1: return UIColor(q, v, p, clamp01(alpha));
    case 2: return UIColor(p, v, t, clamp01(alpha));
    case 3: return UIColor(p, q, v, clamp01(alpha));
    case 4: return UIColor(t, p, v, clamp01(alpha));
    default: return UIColor(v, p, q, clamp01(alpha));
  }
}

UIColor UIColor::blackColor() { return UIColor(0, 0, 0, 1); }
UIColor UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
UIColor UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }
UIColor UIColor::whiteColor() { return UIColor(1, 1, 1, 1); }
UIColor UIColor::grayColor() { return colorWithWhite(0.5, 1); }
UIColor UIColor::redColor() { return UIColor(1, 0, 0, 1); }
UIColor UIColor::greenColor() { return UIColor(0, 1, 0, 1); }
UIColor UIColor::blueColor() { return UIColor(0, 0, 1, 1); }
UIColor UIColor::cyanColor() { return UIColor(0, 1, 1, 1); }
UIColor UIColor::yellowColor() { return UIColor(1, 1, 0, 1); }
UIColor UIColor::magentaColor() { return UIColor(1, 0, 1, 1); }
UIColor UIColor::orangeColor() { return UIColor(1, 0.5, 0, 1); }
UIColor UIColor::purpleColor() { return UIColor(0.5, 0, 0.5, 1); }
UIColor UIColor::brownColor() { return UIColor(0.6, 0.4, 0.2, 1); }
UIColor UIColor::clearColor() { return UIColor(0, 0, 0, 0); }
UIColor UIColor::groupTableViewBackgroundColor() { return UIColor(239 / 255.0, 239 / 255.0, 244 / 255.0, 1); }
UIColor UIColor::systemBlueColor() { return UIColor(0, 122 / 255.0, 1, 1); }

// Replaces the alpha rather than multiplying it.
UIColor UIColor::colorWithAlphaComponent(CGFloat alpha) const { return UIColor(red_, green_, blue_, clamp01(alpha)); }

// Null pointers are skipped, so a caller can ask for just the components it needs.
bool UIColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
  if (red) *red = red_;
  if (green) *green = green_;
  if (blue) *blue = blue_;
  if (alpha) *alpha = alpha_;
  return true;
}

bool UIColor::getWhite(CGFloat* white, CGFloat* alpha) const {
  // The weights add up to 1, so a grey returns its own level, while pure green gives 0.587.
  if (white) *white = 0.299 * red_ + 0.587 * green_ + 0.114 * blue_;
  if (alpha) *alpha = alpha_;
  return true;
}

// Alpha doesn't mask the rest: two fully transparent colours with different red values are
// unequal.
bool UIColor::isEqual(const UIColor& other) const {
  constexpr CGFloat kTolerance = 1e-9;
  return std::abs(red_ - other.red_) < kTolerance && std::abs(green_ - other.green_) < kTolerance &&
         std::abs(blue_ - other.blue_) < kTolerance && std::abs(alpha_ - other.alpha_) < kTolerance;
}

std::string UIColor::description() const {
  // Clamped again because the public constructor accepts any value. 0.5 becomes 127.5, rounds to
  // 128 and prints as 80.
  auto byte = [](CGFloat v) { return static_cast<unsigned>(std::lround(clamp01(v) * 255)); };
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", byte(red_), byte(green_), byte(blue_), byte(alpha_));
  return text;
}
