#include "app/signin/LoginUtil.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

UIColor rgb(int red, int green, int blue) { return UIColor::colorWithRed(red / 255.0, green / 255.0, blue / 255.0, 1); }

void styleButton(UIButton& button, const UIColor& disabledBackground, const UIColor& disabledTitle) {
  button.setBackgroundImage(UIImage::imageWithColor(rgb(50, 150, 250)), UIControlStateNormal);
  button.setBackgroundImage(UIImage::imageWithColor(rgb(32, 97, 160)), UIControlStateHighlighted);
  button.setBackgroundImage(UIImage::imageWithColor(disabledBackground), UIControlStateDisabled);
  button.setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("ffffff")), UIControlStateNormal);
  button.setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("add9ff")), UIControlStateHighlighted);
  button.setTitleColor(disabledTitle, UIControlStateDisabled);
}

}  // namespace

std::string LoginUtil::getCountryCodeByPhone(const Value& phone) {
  if (phone.is_string() && startsWith(phone.get_ref<const std::string&>(), "+852")) return "+852";
  return "+86";
}

std::string LoginUtil::getNoneCountryCodePhone(const Value& phone) {
  if (!phone.is_string()) return {};
  const std::string& text = phone.get_ref<const std::string&>();
  if (startsWith(text, "+852") && text.size() >= 12) return text.substr(4, 8);
  if (startsWith(text, "+86") && text.size() >= 14) return text.substr(3, 11);
  return text;
}

std::string LoginUtil::getSpaceSeperatePhone(const Value& phone) {
  if (!phone.is_string()) return {};
  std::string digits;
  for (const char c : phone.get_ref<const std::string&>()) {
    if (c != ' ') digits += c;
  }
  if (digits.size() >= 11) return digits.substr(0, 3) + " " + digits.substr(3, 4) + " " + digits.substr(7, 4);
  if (digits.size() >= 8) return digits.substr(0, 4) + " " + digits.substr(4, 4);
  return {};
}

void LoginUtil::setLoginButtonState(UIButton& button) {
  styleButton(button, UIColor::clearColor(), rgb(119, 119, 119));
}

void LoginUtil::setNextButtonState(UIButton& button) {
  styleButton(button, rgb(50, 150, 250), UIColor::whiteColor());
}
