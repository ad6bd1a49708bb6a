#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "server/Wire.h"

// The head of an object PUT signed as the client signs it (the checkout's shared key pair), without
// its closing empty line.
inline std::string signedPut(const std::string& bucket, const std::string& key, std::size_t length,
                             const std::string& secret = "devSharedSecret000000000000001") {
  const std::string date = "Mon, 14 Dec 2026 08:00:00 GMT";
  const std::string type = "application/octet-stream";
  const std::string toSign = "PUT\n\n" + type + "\n" + date + "\n/" + bucket + "/" + key;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(toSign.data()),
       toSign.size(), mac, &macLength);
  return "PUT /" + bucket + "/" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\nDate: " + date + "\r\nContent-Type: " + type +
         "\r\nAuthorization: CFOS CFDEVSHARED00001:" +
         cfserver::base64Encode({reinterpret_cast<const char*>(mac), macLength}) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n";
}
