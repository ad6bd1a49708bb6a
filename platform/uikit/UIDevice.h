#pragma once

#include <string>

// How the device is held, as its motion sensors report it.
enum UIDeviceOrientation {
  UIDeviceOrientationUnknown,
  UIDeviceOrientationPortrait,
  UIDeviceOrientationPortraitUpsideDown,
  UIDeviceOrientationLandscapeLeft,   // home button on the right
  UIDeviceOrientationLandscapeRight,  // home button on the left
  UIDeviceOrientationFaceUp,
  UIDeviceOrientationFaceDown,
};

// Posted on the main thread (no object) whenever the device's orientation changes.
inline constexpr const char* UIDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

// Posted on the main thread (no object) when proximityState changes.
inline constexpr const char* UIDeviceProximityStateDidChangeNotification =
    "UIDeviceProximityStateDidChangeNotification";

// The device the application runs on. Nothing turns this machine or comes near it, so tests play
// the motion and proximity sensors through setOrientation and setNearUser; whether the interface
// follows a turn is the application's own rule (the status bar's orientation, UIApplication).
class UIDevice final {
 public:
  static UIDevice& currentDevice();

  // The system's version: the kernel's release on this machine.
  std::string systemVersion() const;

  UIDeviceOrientation orientation() const { return orientation_; }
  // System: the device turned. Posts the change notification when the orientation differs.
  void setOrientation(UIDeviceOrientation orientation);
  // The proximity sensor reports only while monitored; unmonitored it reads "not near".
  bool isProximityMonitoringEnabled() const { return proximityMonitoringEnabled_; }
  void setProximityMonitoringEnabled(bool enabled);
  bool proximityState() const { return proximityMonitoringEnabled_ && near_; }
  // System: something came near the screen or went away. Posts the change notification when the
  // state that the application reads changes.
  void setNearUser(bool near);
  // What the sensor senses, monitored or not.
  bool isNearUser() const { return near_; }

  // Back to portrait, unmonitored and nothing near, without telling anyone (tests).
  void reset() {
    orientation_ = UIDeviceOrientationPortrait;
    proximityMonitoringEnabled_ = false;
    near_ = false;
  }

  UIDevice(const UIDevice&) = delete;
  UIDevice& operator=(const UIDevice&) = delete;

 private:
  UIDevice() = default;
  UIDeviceOrientation orientation_ = UIDeviceOrientationPortrait;
  bool proximityMonitoringEnabled_ = false;
  bool near_ = false;
};
