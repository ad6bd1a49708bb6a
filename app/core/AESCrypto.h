#pragma once

#include <optional>

#include "platform/foundation/ValueFwd.h"

// The second home of the app cipher; same contract as NSData_Vantrel's operations.
class AESCrypto final {
 public:
  static std::optional<Data> AESEncryptData(const Data& plain, const Data& key,
                                            const std::optional<Data>& iv = std::nullopt);
  static std::optional<Data> AESDecryptData(const Data& cipher, const Data& key,
                                            const std::optional<Data>& iv = std::nullopt);

  AESCrypto() = delete;
};
