/*
 * Builds the text parts of a signed storage request as pure string functions without shared state.
 * The caller makes the date and the resource, joins them with stringToSign, signs that text and
 * wraps the result with authorization. The same date string must go into both the signed text and
 * the Date header.
 */
#include "platform/services/ObjectStorageSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <ctime>

std::string ObjectStorageSigner::stringToSign(const std::string& method, const std::string& contentMd5,
                                              const std::string& contentType, const std::string& date,
                                              const std::string& canonicalizedResource) {
  // Empty fields keep their line, so the date is always the fourth.
  return method + "\n" + contentMd5 + "\n" + contentType + "\n" + date + "\n" + canonicalizedResource;
}

std::string ObjectStorageSigner::canonicalizedResource(const std::string& bucket, const std::string& objectKey) {
  return "/" + bucket + "/" + objectKey;
}

std::string ObjectStorageSigner::signature(const std::string& keySecret, const std::string& stringToSign) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), keySecret.data(), static_cast<int>(keySecret.size()),
            reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), digest, &length)) {
    return {};
  }
  // Base64 turns every 3 bytes, or part of 3, into 4 characters: SHA-1's 20 bytes give 4 * (22 /
  // 3) = 28.
  std::string encoded(4 * ((length + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(length));
  encoded.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return encoded;
}

std::string ObjectStorageSigner::authorization(const std::string& scheme, const std::string& keyId,
                                               const std::string& signature) {
  return scheme + " " + keyId + ":" + signature;
}

std::string ObjectStorageSigner::httpDate(Clock::time_point time) {
  // Fixed tables keep the names English, where strftime would follow the locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  // tm counts years from 1900, so 126 prints as 2026.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday % 7], parts.tm_mday,
                kMonths[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}
