/*
 * Turns hexadecimal colour text into colours and checks such text. Colour and alpha come from one
 * number read off the leading hex digits, while the length of the whole text decides whether it
 * carries alpha. Reading is lenient, so malformed text still gives a colour; isColorValid is the
 * strict test.
 */
#include "app/core/UIColor_HexRGB.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <limits>

#include "app/core/Utility.h"

namespace {

std::string withoutHashes(const Value& value) {
  std::string text = Utility::noneNullString(value);
  std::erase(text, '#');
  return text;
}

// The longest hexadecimal prefix; saturates like the platform's scanner.
std::uint64_t hexPrefix(const std::string& text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    // Tested before the shift, which would otherwise push the top digit out; the saturated value
    // reads as opaque white.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::numeric_limits<std::uint64_t>::max();
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

namespace UIColor_HexRGB {

UIColor hex(const std::string& text) { return colorFromHexRGB(Value(text)); }

UIColor colorFromHexRGB(const Value& text) {
  const std::string hex = withoutHashes(text);
  const std::uint64_t v = hexPrefix(hex);
  // "80f6f6f6" gives alpha 0x80, or 128, whereas "f6f6f6" gives 255.
  const unsigned alpha = hex.size() > 6 ? static_cast<unsigned>((v >> 24) & 0xFF) : 255u;
  return UIColor::colorWithRed(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0,
                               alpha / 255.0);
}

int alphaValue(const Value& text) {
  const std::string hex = withoutHashes(text);
  return hex.size() > 6 ? static_cast<int>((hexPrefix(hex) >> 24) & 0xFF) : 255;
}

bool isColorValid(const Value& text) {
  const std::string hex = withoutHashes(text);
  if (hex.size() != 6 && hex.size() != 8) return false;
  for (const char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace UIColor_HexRGB
