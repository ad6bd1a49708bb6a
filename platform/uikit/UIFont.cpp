/*
 * Builds font values from a name, a size and a style, and reads weight and slant out of face
 * names. The factories go through one private constructor, which also repairs unusable sizes.
 * Metrics are not kept in the font: each metric call that needs them asks text_system again.
 */
#include "platform/uikit/UIFont.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/uikit/TextSystem.h"

namespace {
constexpr const char* kSystemFontName = ".SFUI-Regular";
constexpr const char* kSystemFamily = ".SF UI Text";

std::string fontLower(std::string s) {
  // Taken as unsigned char because tolower is undefined for the negative values that non-ASCII
  // bytes can have as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The weight a face name carries after its family ("Helvetica-Bold", "PingFangSC-Medium").
UIFontWeight weightFromName(const std::string& name, bool* italic) {
  const std::string n = fontLower(name);
  *italic = n.find("italic") != std::string::npos || n.find("oblique") != std::string::npos;
  // The first match wins, so "ultralight" must stand before "light" and "semibold" before "bold",
  // which they contain.
  const std::pair<const char*, UIFontWeight> table[] = {
      {"ultralight", UIFontWeightUltraLight}, {"thin", UIFontWeightThin},    {"light", UIFontWeightLight},
      {"semibold", UIFontWeightSemibold},     {"medium", UIFontWeightMedium}, {"heavy", UIFontWeightHeavy},
      {"black", UIFontWeightBlack},           {"bold", UIFontWeightBold},
  };
  const auto dash = n.find('-');
  // Weight words count only after the first hyphen, slant words anywhere: "Helvetica-BoldOblique"
  // is bold and italic, while "Helvetica Bold" stays regular.
  const std::string style = dash == std::string::npos ? "" : n.substr(dash + 1);
  for (const auto& [word, weight] : table) {
    if (style.find(word) != std::string::npos) return weight;
  }
  return UIFontWeightRegular;
}
}  // namespace

UIFont::UIFont() : fontName_(kSystemFontName) {}

// A zero or negative size becomes 17 points.
UIFont::UIFont(std::string name, CGFloat size, UIFontWeight weight, bool italic, bool system)
    : fontName_(std::move(name)), pointSize_(size > 0 ? size : 17), weight_(weight), italic_(italic), system_(system) {}

const char* UIFont::fixedFamily() { return "WenQuanYi Micro Hei"; }
const char* UIFont::emojiFamily() { return "Noto Color Emoji"; }

UIFont UIFont::systemFontOfSize(CGFloat size) { return UIFont(kSystemFontName, size, UIFontWeightRegular, false, true); }

// The name is the same for every weight, so weight() tells these fonts apart, not fontName().
UIFont UIFont::systemFontOfSize(CGFloat size, UIFontWeight weight) {
  return UIFont(kSystemFontName, size, weight, false, true);
}

UIFont UIFont::boldSystemFontOfSize(CGFloat size) { return UIFont(".SFUI-Semibold", size, UIFontWeightBold, false, true); }

UIFont UIFont::italicSystemFontOfSize(CGFloat size) {
  return UIFont(".SFUI-Italic", size, UIFontWeightRegular, true, true);
}

UIFont UIFont::fontWithName(const std::string& name, CGFloat size) {
  // Only an empty name gives a system font here. Even the system font's own name yields a font
  // with system_ false, unequal to systemFontOfSize.
  if (name.empty()) return systemFontOfSize(size);
  bool italic = false;
  const UIFontWeight weight = weightFromName(name, &italic);
  return UIFont(name, size, weight, italic, false);
}

// Passes the stored weight and slant on instead of parsing the name again, which could give
// others.
UIFont UIFont::fontWithSize(CGFloat size) const { return UIFont(fontName_, size, weight_, italic_, system_); }

std::string UIFont::familyName() const {
  if (system_) return kSystemFamily;
  const auto dash = fontName_.find('-');
  // "PingFangSC-Medium" gives "PingFangSC"; a name without a hyphen is its own family.
  return dash == std::string::npos ? fontName_ : fontName_.substr(0, dash);
}

void UIFont::prepare(const std::vector<UIFont>& fonts) {
  // Also the layouts' default font, which text whose runs carry their own fonts is laid out over.
  text_system::prepare(text_system::LayoutRequest().defaultFont);
  for (const UIFont& font : fonts) text_system::prepare(font);
}

CGFloat UIFont::ascender() const { return text_system::metrics(*this).ascender; }
CGFloat UIFont::descender() const { return text_system::metrics(*this).descender; }
CGFloat UIFont::leading() const { return 0; }
CGFloat UIFont::lineHeight() const {
  const auto m = text_system::metrics(*this);
  // The descender is negative, so subtracting adds its depth: 15 and -4 give 19.
  return m.ascender - m.descender;
}
CGFloat UIFont::capHeight() const { return text_system::metrics(*this).capHeight; }
CGFloat UIFont::xHeight() const { return text_system::metrics(*this).xHeight; }

bool UIFont::operator==(const UIFont& other) const {
  // Sizes and weights are compared exactly, without tolerance.
  return fontName_ == other.fontName_ && pointSize_ == other.pointSize_ && weight_ == other.weight_ &&
         italic_ == other.italic_ && system_ == other.system_;
}
