/*
 * Holds one shared record of orientation and proximity, and posts a notification only when a value
 * the application can read has changed. Both proximity setters compare proximityState() before and
 * after writing, because that state depends on the monitoring flag and the sensor together.
 */
#include "platform/uikit/UIDevice.h"

#include <sys/utsname.h>

#include "platform/foundation/NSNotificationCenter.h"

UIDevice& UIDevice::currentDevice() {
  static UIDevice device;
  return device;
}

std::string UIDevice::systemVersion() const {
  // The running kernel's release, fixed until the machine restarts: asked once, not at every call
  // (a page asks for it with each "getDeviceInfo").
  static const std::string release = [] {
    utsname info{};
    return uname(&info) == 0 ? std::string(info.release) : std::string();
  }();
  return release;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
  if (orientation == orientation_) return;
  // Stored before posting, so that an observer reading orientation() gets the new value.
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
  // With monitoring off this changes silently; switching monitoring on afterwards then posts, as
  // the state goes from false to true.
  near_ = near;
  if (proximityState() != before) {
    NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceProximityStateDidChangeNotification);
  }
}
