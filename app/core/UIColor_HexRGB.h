#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIColor.h"

// Colours written as hexadecimal text ("249bFF", "#80f6f6f6"): the category UIColor(UIColor_HexRGB).
namespace UIColor_HexRGB {

// RRGGBB, or AARRGGBB when longer than six digits; opaque black when there are no hex digits.
UIColor colorFromHexRGB(const Value& text);
// 0-255: 255 for six digits or fewer, else the byte above red.
int alphaValue(const Value& text);
// Exactly six or eight hex digits once "#" is removed.
bool isColorValid(const Value& text);
// colorFromHexRGB of literal text, as the screens write their palettes: hex("249bff").
UIColor hex(const std::string& text);

}  // namespace UIColor_HexRGB
