#pragma once

#include <string>

#include "platform/foundation/Clock.h"

// The signed header of the object-storage service: an HMAC-SHA1 under the key secret over
// "METHOD\nContent-MD5\nContent-Type\nDate\n/bucket/key", in Base64.
class ObjectStorageSigner final {
 public:
  static std::string stringToSign(const std::string& method, const std::string& contentMd5,
                                  const std::string& contentType, const std::string& date,
                                  const std::string& canonicalizedResource);
  static std::string canonicalizedResource(const std::string& bucket, const std::string& objectKey);
  static std::string signature(const std::string& keySecret, const std::string& stringToSign);
  // "<scheme> <key id>:<signature>"
  static std::string authorization(const std::string& scheme, const std::string& keyId, const std::string& signature);
  // RFC 1123 in GMT, English names whatever the locale: "Thu, 15 Jan 2026 08:00:00 GMT".
  static std::string httpDate(Clock::time_point time);

  ObjectStorageSigner() = delete;
};
