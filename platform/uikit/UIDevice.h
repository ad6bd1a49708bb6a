#pragma once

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

// The device the application runs on. Nothing turns this machine, so tests play the motion sensors
// through setOrientation; whether the interface follows is the application's own rule (the status
// bar's orientation, UIApplication).
class UIDevice final {
 public:
  static UIDevice& currentDevice();

  UIDeviceOrientation orientation() const { return orientation_; }
  // System: the device turned. Posts the change notification when the orientation differs.
  void setOrientation(UIDeviceOrientation orientation);
  // Back to portrait without telling anyone (tests).
  void reset() { orientation_ = UIDeviceOrientationPortrait; }

  UIDevice(const UIDevice&) = delete;
  UIDevice& operator=(const UIDevice&) = delete;

 private:
  UIDevice() = default;
  UIDeviceOrientation orientation_ = UIDeviceOrientationPortrait;
};
