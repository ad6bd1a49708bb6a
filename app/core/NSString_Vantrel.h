#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// Text operations of the category NSString(Vantrel): digests, Base64, Triple-DES and escaping.
namespace NSString_Vantrel {

// Lowercase hexadecimal digests of the text's UTF-8 bytes.
std::string MD5(const std::string& text);
std::string SHA1(const std::string& text);

std::string base64StringFromData(const Data& data);
std::string base64String(const std::string& text);
// The bytes of a Base64 text, decoded as NSData_Vantrel::dataWithBase64EncodedString does.
Data base64DecodedData(const std::string& text);

enum TripleDESOperation { kTripleDESEncrypt = 0, kTripleDESDecrypt = 1 };
// 3DES-CBC with PKCS#7 under the first 24 bytes of `key` and the deployment's vector. Encrypt gives
// Base64, decrypt takes Base64 and gives the plain text; "" on any failure, a short key or a key
// that is not UTF-8 text.
std::string TripleDES(const std::string& text, int encryptOrDecrypt, const std::string& key);

// The initial letter, or the whole pinyin, of each Chinese character, in upper case; ASCII letters
// upper-cased, full-width ASCII signs turned into ASCII, spaces and "*" dropped, other ASCII kept, a
// character without a reading a space. Initials of a text that begins with 重庆 start "C", of one
// that begins with 西藏 "XZ" (the readings those place names take).
std::string firstPinyinLettersOfHanz(const std::string& text);
std::string fullPinyinOfHanz(const std::string& text);

// Percent-encoding that leaves only letters, digits and "-._~".
std::string stringByEscapingForURLArgument(const std::string& text);
// nullopt when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> stringByUnescapingFromURLArgument(const std::string& text);

std::string XMLEntityEncode(const std::string& text);

std::string UUIDWithLowercase();
std::string UUIDWithUppercase();

// The date the text holds in that format (current locale and time zone); nullopt when it does not match.
std::optional<std::chrono::system_clock::time_point> convertStringToDateWithFormat(const std::string& text,
                                                                                   const std::string& format);

// "" for null, the plain decimal text of a number or boolean, a text as it is.
std::string convertNull(const Value& value);

}  // namespace NSString_Vantrel
