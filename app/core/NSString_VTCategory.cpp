#include "app/core/NSString_VTCategory.h"

#include "app/core/AppDeployment.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/Utf8Text.h"

namespace {

Data keyBytes() {
  const std::string key = AppDeployment::appKeyText();
  return Data(key.begin(), key.end());
}

void removeAll(std::string& text, const std::string& part) {
  if (part.empty()) return;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

namespace NSString_VTCategory {

std::string aesEncry(const std::string& plain) {
  const auto cipher = NSData_Vantrel::AESEncryptData(Data(plain.begin(), plain.end()), keyBytes());
  return cipher ? NSData_Vantrel::base64Encoding(*cipher) : std::string();
}

std::string aesDecry(const std::string& base64) {
  const auto plain = NSData_Vantrel::AESDecryptData(NSData_Vantrel::initWithBase64EncodedString(base64), keyBytes());
  if (!plain) return {};
  std::string text(plain->begin(), plain->end());
  return Utf8Text::isValid(text) ? text : std::string();
}

bool myContainsString(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

std::string clearHtml(const std::string& text) {
  std::string result = text;
  std::size_t position = 0;
  // Tags are found in the original text and removed, with their ">", from the working copy.
  while (position < text.size()) {
    const auto open = text.find('<', position);
    if (open == std::string::npos) break;
    const auto close = text.find('>', open);
    removeAll(result, text.substr(open, close == std::string::npos ? std::string::npos : close - open) + ">");
    if (close == std::string::npos) break;
    position = close;
  }
  static constexpr const char* kSpace = " \t\n\r\f\v";
  const auto first = result.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return result.substr(first, result.find_last_not_of(kSpace) - first + 1);
}

}  // namespace NSString_VTCategory
