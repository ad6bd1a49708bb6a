#include "platform/device/LAContext.h"

#include <atomic>

namespace {
std::atomic<LABiometryType> deviceType{LABiometryTypeNone};
}  // namespace

void LAContext::setDeviceBiometryType(LABiometryType type) { deviceType = type; }

LABiometryType LAContext::deviceBiometryType() { return deviceType; }
