#pragma once

#include <string>

// The device identifier: made once, kept in the keychain so it outlives a reinstallation.
class VTDefineUDID final {
 public:
  // The text of the keychain item "UDID", whatever it is; created from a new vendor identifier only
  // when the item is missing or cannot be read.
  static std::string UDID_ios7();

  VTDefineUDID() = delete;
};
