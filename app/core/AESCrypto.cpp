/*
 * Passes both cipher operations straight to NSData_Vantrel, iv included, so the two classes give
 * the same result for the same input.
 */
#include "app/core/AESCrypto.h"

#include "app/core/NSData_Vantrel.h"

std::optional<Data> AESCrypto::AESEncryptData(const Data& plain, const Data& key,
                                              const std::optional<Data>& iv) {
  return NSData_Vantrel::AESEncryptData(plain, key, iv);
}

std::optional<Data> AESCrypto::AESDecryptData(const Data& cipher, const Data& key,
                                              const std::optional<Data>& iv) {
  return NSData_Vantrel::AESDecryptData(cipher, key, iv);
}
