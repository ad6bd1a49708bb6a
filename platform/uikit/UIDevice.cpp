#include "platform/uikit/UIDevice.h"

#include <sys/utsname.h>

#include "platform/foundation/NSNotificationCenter.h"

UIDevice& UIDevice::currentDevice() {
  static UIDevice device;
  return device;
}

std::string UIDevice::systemVersion() const {
  utsname info{};
  if (uname(&info) != 0) return {};
  return info.release;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification);
}

void UIDevice::setProximityMonitoringEnabled(bool enabled) {
  const bool before = proximityState();
  proximityMonitoringEnabled_ = enabled;
  if (proximityState() != before) {
    NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceProximityStateDidChangeNotification);
  }
}

void UIDevice::setNearUser(bool near) {
  const bool before = proximityState();
  near_ = near;
  if (proximityState() != before) {
    NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceProximityStateDidChangeNotification);
  }
}
