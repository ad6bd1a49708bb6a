#pragma once

#include <string>

// What the rename screen hands back to the device list: the new name of one device.
class ModifyDeviceDelegate {
 public:
  virtual ~ModifyDeviceDelegate() = default;
  virtual void modifyDeviceName(const std::string& name, const std::string& deviceId) = 0;
};
