/*
 * Encrypts and decrypts texts under the app key, strips tags and trims white space. Both cipher
 * functions take their key from keyBytes, so a text made by one can be read by the other as long
 * as the app key text stays the same. Failures on either side come back as an empty string, which
 * looks the same as an empty result.
 */
#include "app/core/NSString_VTCategory.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/core/AppDeployment.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/Utf8Text.h"

namespace {

Data keyBytes() {
  const std::string key = AppDeployment::appKeyText();
  return Data(key.begin(), key.end());
}

void removeAll(std::string& text, const std::string& part) {
  // An empty part is found everywhere and erases nothing, so the loop below would never end.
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
  const auto plain = NSData_Vantrel::AESDecryptData(NSString_Vantrel::base64DecodedData(base64), keyBytes());
  if (!plain) return {};
  std::string text(plain->begin(), plain->end());
  // Data decrypted with a wrong key can pass the padding check by chance; this test turns away
  // results that are not text.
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
    // The part runs from "<" up to the ">", which is then added back: "<b>Hi</b>" loses "<b>",
    // then "</b>". All copies of a tag go at once, so meeting it again changes nothing. A "<" that
    // is never closed yields a part that is not in the text, so "a < b" stays whole.
    removeAll(result, text.substr(open, close == std::string::npos ? std::string::npos : close - open) + ">");
    if (close == std::string::npos) break;
    position = close;
  }
  return trimmingWhitespaceAndNewlines(result);
}

std::string trimmingWhitespaceAndNewlines(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // A malformed sequence gives a negative value and ends the trimming, so broken bytes are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  // The start found above is the lower limit. For a text of white space alone it equals the
  // length, so this loop does not run and the result is empty.
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace NSString_VTCategory
