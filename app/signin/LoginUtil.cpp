/*
 * Holds stateless helpers for button looks and phone texts. Both button styles go through
 * styleButton() and differ only in the disabled state. The phone functions measure and cut in
 * UTF-16 units and check the length before cutting, so a range stays inside the text.
 */
#include "app/signin/LoginUtil.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/UIColor_HexRGB.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"

namespace {

UIColor rgb(int red, int green, int blue) { return UIColor::colorWithRed(red / 255.0, green / 255.0, blue / 255.0, 1.0); }

// One-colour pictures the button stretches over its whole background.
std::shared_ptr<UIImage> fill(const UIColor& color) { return UIImage::imageWithColor(color, {1, 1}); }

// UIButton takes a background per state only as an image, not as a colour, hence the one-colour
// pictures. The control then switches looks by itself when it is enabled, pressed or disabled.
void styleButton(UIButton& button, const UIColor& disabledBackground, const UIColor& disabledTitle) {
  button.setBackgroundImage(fill(rgb(50, 150, 250)), UIControlStateNormal);
  button.setBackgroundImage(fill(rgb(32, 97, 160)), UIControlStateHighlighted);
  button.setBackgroundImage(fill(disabledBackground), UIControlStateDisabled);
  button.setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("ffffff")), UIControlStateNormal);
  button.setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("add9ff")), UIControlStateHighlighted);
  button.setTitleColor(disabledTitle, UIControlStateDisabled);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The `count` characters after a prefix of `skip` characters.
std::string digitsAfter(const std::string& text, std::size_t skip, std::size_t count) {
  return NSStringUtf16::substringWithRange(text, NSMakeRange(skip, count));
}

}  // namespace

void LoginUtil::setLoginButtonState(UIButton& button) {
  styleButton(button, UIColor::clearColor(), rgb(119, 119, 119));
}

void LoginUtil::setNextButtonState(UIButton& button) {
  styleButton(button, rgb(50, 150, 250), UIColor::whiteColor());
}

std::string LoginUtil::getCountryCodeByPhone(const Value& phone) {
  if (phone.is_string() && startsWith(phone.get_ref<const std::string&>(), "+852")) return "+852";
  return "+86";
}

// Works on bytes, so full-width digits fail, being several UTF-8 bytes each.
bool LoginUtil::isDigits(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

std::string LoginUtil::getNoneCountryCodePhone(const Value& phone) {
  if (!phone.is_string()) return "";
  const std::string& text = phone.get_ref<const std::string&>();
  const std::size_t length = NSStringUtf16::length(text);
  // "+8613800138000" has 14 units: 3 are skipped and 11 kept. "+85291234567" has 12: 4 are skipped
  // and 8 kept. Anything beyond the kept digits is dropped.
  if (startsWith(text, "+86") && length >= 14) return digitsAfter(text, 3, 11);
  if (startsWith(text, "+852") && length >= 12) return digitsAfter(text, 4, 8);
  return text;
}

std::string LoginUtil::getSpaceSeperatePhone(const Value& phone) {
  if (!phone.is_string()) return "";
  std::string digits = phone.get<std::string>();
  // Blanks go first, so a text already grouped gives the same result again: "138 0013 8000"
  // shrinks to 11 digits and is grouped as before. "91234567" becomes "9123 4567".
  digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
  const std::size_t length = NSStringUtf16::length(digits);
  if (length >= 11) {
    return digitsAfter(digits, 0, 3) + " " + digitsAfter(digits, 3, 4) + " " + digitsAfter(digits, 7, 4);
  }
  if (length >= 8) return digitsAfter(digits, 0, 4) + " " + digitsAfter(digits, 4, 4);
  return "";
}
