/*
 * Turns text into digests, Base64, Triple-DES, pinyin and escaped forms, and makes random UUIDs.
 * Digests and Base64 first copy the string into a byte buffer and leave the work to
 * NSData_Vantrel; URL escaping goes to NSString_URLEncoding. The pinyin and cipher code lives
 * here. Most failures come back as an empty string, so a caller cannot tell a failed operation
 * from an empty result.
 */
#include "app/core/NSString_Vantrel.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "app/core/AppDeployment.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HanziPinyin.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/Utf8Text.h"
#include "app/core/Utility.h"
#include "platform/foundation/NSDateFormatter.h"

namespace {

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

std::string makeUUID(bool upper) {
  unsigned char bytes[16];
  // Without random bytes the result is "", so a caller that needs an identifier has to check for
  // it.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hexadecimal digits, 4 hyphens and the terminating zero make 37.
  char text[37];
  std::snprintf(text, sizeof text, upper ? "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                                         : "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// Each character of `text` as the pinyin rules say: `initials` keeps a reading's first letter only.
std::string pinyinOfHanz(const std::string& text, bool initials) {
  std::string out;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT moves `i` past the character itself, so the loop has no step of its own. Malformed
    // bytes give a negative `c`, which skips the ASCII branch and ends as a space.
    U8_NEXT(text.data(), i, length, c);
    // Folding comes before the ASCII test so that full-width signs follow the same rules: "Ａ" is
    // 0xFF21, less 0xFEE0 gives 0x41, "A", and a full-width "＊" is dropped like "*".
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII signs
    if (c == 0x3000) c = ' ';                     // the ideographic space
    if (c >= 0 && c < 0x80) {
      if (c == ' ' || c == '*') continue;
      out.push_back(static_cast<char>(std::toupper(c)));
      continue;
    }
    const std::string reading = c < 0 ? std::string() : HanziPinyin::pinyinOfCharacter(static_cast<char32_t>(c));
    if (reading.empty()) {
      // Spaces in the text were dropped above, so a space in the result marks a character without
      // a reading or a malformed one.
      out.push_back(' ');
      continue;
    }
    for (const char letter : initials ? reading.substr(0, 1) : reading) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    }
  }
  return out;
}

}  // namespace

namespace NSString_Vantrel {

std::string firstPinyinLettersOfHanz(const std::string& text) {
  std::string letters = pinyinOfHanz(text, true);
  // 重 and 藏 read chóng and zàng in these names, not zhòng and cáng.
  if (text.starts_with("重庆") && !letters.empty()) letters[0] = 'C';
  // Both letters are replaced, whichever reading the lookup gave for 藏. The length check keeps the
  // replacement within the letters actually produced.
  if (text.starts_with("西藏") && letters.size() >= 2) letters.replace(0, 2, "XZ");
  return letters;
}

std::string fullPinyinOfHanz(const std::string& text) { return pinyinOfHanz(text, false); }

std::string MD5(const std::string& text) { return NSData_Vantrel::MD5(bytesOf(text)); }

std::string SHA1(const std::string& text) { return NSData_Vantrel::SHA1(bytesOf(text)); }

std::string base64StringFromData(const Data& data) { return NSData_Vantrel::base64Encoding(data); }

std::string base64String(const std::string& text) { return base64StringFromData(bytesOf(text)); }

Data base64DecodedData(const std::string& text) { return NSData_Vantrel::dataWithBase64EncodedString(text); }

std::string TripleDES(const std::string& text, int encryptOrDecrypt, const std::string& key) {
  // Any value other than kTripleDESEncrypt decrypts.
  const bool encrypt = encryptOrDecrypt == kTripleDESEncrypt;
  // The key is text: bytes that are not UTF-8 are refused like a short key.
  if (key.size() < 24 || !Utf8Text::isValid(key)) return {};
  const std::string vectorText = AppDeployment::tripleDESVector();
  unsigned char vector[8] = {};
  // The vector is one cipher block, 8 bytes; further bytes of the deployment's text are ignored.
  for (std::size_t i = 0; i < 8 && i < vectorText.size(); ++i) vector[i] = static_cast<unsigned char>(vectorText[i]);

  const Data input = encrypt ? bytesOf(text) : NSData_Vantrel::initWithBase64EncodedString(text);
  // The smart pointer frees the context on every return path below, the failures included.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                        vector, encrypt ? 1 : 0) != 1) {
    return {};
  }
  // Padding adds 1 to 8 bytes, so one spare block is enough. For 10 bytes of input, the update
  // writes 8 and the final call 8 more: 16 bytes in a buffer of 18.
  Data output(input.size() + 8);
  int produced = 0;
  int last = 0;
  // The final call writes directly after what the update produced. When decrypting it also checks
  // the padding, so a wrong key or damaged data usually fails here.
  if (EVP_CipherUpdate(ctx.get(), output.data(), &produced, input.data(), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), output.data() + produced, &last) != 1) {
    return {};
  }
  output.resize(static_cast<std::size_t>(produced + last));
  ConsoleLog::write("SUCCESS");
  if (encrypt) return NSData_Vantrel::base64Encoding(output);
  std::string plain(output.begin(), output.end());
  // Wrong input can still pass the padding check by chance, so bytes that are not UTF-8 are
  // refused as text.
  return Utf8Text::isValid(plain) ? plain : std::string();
}

std::string stringByEscapingForURLArgument(const std::string& text) {
  return NSString_URLEncoding::URLEncodedString(text);
}

std::optional<std::string> stringByUnescapingFromURLArgument(const std::string& text) {
  return NSString_URLEncoding::URLDecodedString(text);
}

std::string XMLEntityEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input means the "&" of an inserted entity is not escaped again: "<" gives
  // "&lt;". Text that is already escaped is escaped once more, "&amp;" becoming "&amp;amp;". Bytes
  // of multi-byte characters match no case and pass through.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string UUIDWithLowercase() { return makeUUID(false); }

std::string UUIDWithUppercase() { return makeUUID(true); }

std::optional<std::chrono::system_clock::time_point> convertStringToDateWithFormat(const std::string& text,
                                                                                   const std::string& format) {
  return NSDateFormatter(format).dateFromString(text);
}

std::string convertNull(const Value& value) { return Utility::noneNullString(value); }

}  // namespace NSString_Vantrel
