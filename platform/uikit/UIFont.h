#pragma once

#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"

// Font weights as the platform gives them (-1 … 1).
using UIFontWeight = CGFloat;
inline constexpr UIFontWeight UIFontWeightUltraLight = -0.8;
inline constexpr UIFontWeight UIFontWeightThin = -0.6;
inline constexpr UIFontWeight UIFontWeightLight = -0.4;
inline constexpr UIFontWeight UIFontWeightRegular = 0;
inline constexpr UIFontWeight UIFontWeightMedium = 0.23;
inline constexpr UIFontWeight UIFontWeightSemibold = 0.3;
inline constexpr UIFontWeight UIFontWeightBold = 0.4;
inline constexpr UIFontWeight UIFontWeightHeavy = 0.56;
inline constexpr UIFontWeight UIFontWeightBlack = 0.62;

// A font: a name, a size in points and a weight. Every name (the system font, "Helvetica",
// "PingFang SC" …) is served by one fixed CJK face with a colour-emoji fallback, so text measures
// the same on every machine. A value: copy it freely.
class UIFont final {
 public:
  UIFont();  // the system font of 17 points

  static UIFont systemFontOfSize(CGFloat size);
  static UIFont systemFontOfSize(CGFloat size, UIFontWeight weight);
  static UIFont boldSystemFontOfSize(CGFloat size);
  static UIFont italicSystemFontOfSize(CGFloat size);
  // A weight suffix in the name ("Helvetica-Bold", "PingFangSC-Medium") chooses the weight.
  static UIFont fontWithName(const std::string& name, CGFloat size);
  UIFont fontWithSize(CGFloat size) const;

  const std::string& fontName() const { return fontName_; }
  std::string familyName() const;
  CGFloat pointSize() const { return pointSize_; }
  UIFontWeight weight() const { return weight_; }
  bool isItalic() const { return italic_; }
  bool isSystemFont() const { return system_; }

  // Metrics of the face that serves the font, in points (the descender is negative).
  CGFloat ascender() const;
  CGFloat descender() const;
  CGFloat leading() const;
  CGFloat lineHeight() const;
  CGFloat capHeight() const;
  CGFloat xHeight() const;

  bool operator==(const UIFont& other) const;

  // Loads what the first text in these fonts would (the face, its fallbacks, the metrics), so that a
  // screen drawn later does not wait for it; safe from any thread. For a start's idle moments.
  static void prepare(const std::vector<UIFont>& fonts);

  // The face every font maps to, and the fallback for emoji.
  static const char* fixedFamily();
  static const char* emojiFamily();

 private:
  UIFont(std::string name, CGFloat size, UIFontWeight weight, bool italic, bool system);

  std::string fontName_;
  CGFloat pointSize_ = 17;
  UIFontWeight weight_ = UIFontWeightRegular;
  bool italic_ = false;
  bool system_ = true;
};
