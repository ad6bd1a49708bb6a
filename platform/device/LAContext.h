#pragma once

enum LABiometryType { LABiometryTypeNone, LABiometryTypeTouchID, LABiometryTypeFaceID };

// The local-authentication context: what biometry the device has. This machine has none; tests
// play a device that has some through the operation marked "system".
class LAContext final {
 public:
  LABiometryType biometryType() const { return biometryType_; }

  // System: the biometry of the device from now on (contexts made later see it).
  static void setDeviceBiometryType(LABiometryType type);
  static LABiometryType deviceBiometryType();

 private:
  LABiometryType biometryType_ = deviceBiometryType();
};
