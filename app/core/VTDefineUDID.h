#pragma once

#include <string>

// The device identifier: made once, kept in the keychain so it outlives a reinstallation.
class VTDefineUDID final {
 public:
  // The keychain item "UDID", created from a new vendor identifier when missing.
  static std::string UDID_ios7();

  VTDefineUDID() = delete;
};
