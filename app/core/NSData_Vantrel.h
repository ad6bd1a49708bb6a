#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/ValueFwd.h"

// The app cipher on bytes, Base64 and digests: the category NSData(Vantrel).
// The cipher is AES-256-ECB with PKCS#7 under a 32-byte buffer derived from the key text; the
// server and the partner apps derive the same buffer, so its layout never changes.
namespace NSData_Vantrel {

// nullopt when the key is not UTF-8 text or the library fails. The vector is accepted for the
// callers' sake; ECB makes no use of it.
std::optional<Data> AESEncryptData(const Data& plain, const Data& key,
                                   const std::optional<Data>& iv = std::nullopt);
// nullopt also for a length that is not a multiple of 16 or a wrong padding (a wrong key).
std::optional<Data> AESDecryptData(const Data& cipher, const Data& key,
                                   const std::optional<Data>& iv = std::nullopt);
// The same encryption into `cipher`, whose storage a caller may keep between calls; false on failure.
bool AESEncryptInto(std::string_view plain, std::string_view keyText, Data& cipher);

// Lenient decoding: characters outside the alphabet are skipped, the first "=" ends the text.
Data dataWithBase64EncodedString(const std::string& text);
Data initWithBase64EncodedString(const std::string& text);
std::string base64Encoding(std::span<const std::uint8_t> data);
// A "\n" after every group that brings the line to `lineLength` or more; 0 for no breaks.
std::string base64EncodingWithLineLength(std::span<const std::uint8_t> data, unsigned lineLength);

// Lowercase hexadecimal digests.
std::string MD5(const Data& data);
std::string SHA1(const Data& data);

// Placeholders of the category that produce nothing: the cipher takes no vector, and no stored
// file is compressed.
std::optional<Data> generateIv();
std::optional<Data> dataWithUncompressedContentsOfFile(const std::string& path);

}  // namespace NSData_Vantrel
