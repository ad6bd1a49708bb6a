#pragma once

#include <functional>
#include <memory>
#include <string>

class UIImage;

enum AVAuthorizationStatus {
  AVAuthorizationStatusNotDetermined = 0,
  AVAuthorizationStatusRestricted = 1,
  AVAuthorizationStatusDenied = 2,
  AVAuthorizationStatusAuthorized = 3,
};

// A running live picture of the camera; it stops when this goes.
class CameraPreview {
 public:
  virtual ~CameraPreview() = default;
};

// Where still pictures come from: a GStreamer pipeline whose last element gives raw video.
class CameraSource {
 public:
  using Frame = std::function<void(std::shared_ptr<UIImage>)>;
  virtual ~CameraSource() = default;
  // Blocks until one frame has come; null when the device gave none.
  virtual std::shared_ptr<UIImage> captureStill() = 0;
  // Frames at the camera's pace, each handed to `frame` on the main queue; a frame not yet shown is
  // replaced by a newer one rather than queued. Null when the source has no live picture.
  virtual std::unique_ptr<CameraPreview> startPreview(Frame) { return nullptr; }
  // The device's own name, reported as the picture's lens model.
  virtual std::string deviceName() const = 0;
};

class GStreamerCameraSource final : public CameraSource {
 public:
  // `sourceDescription` is a GStreamer launch line ending in a source of raw video.
  GStreamerCameraSource(std::string sourceDescription, std::string name);
  // A V4L2 capture device ("/dev/video0").
  static std::shared_ptr<GStreamerCameraSource> forDevice(const std::string& devicePath, const std::string& name);
  // GStreamer's test pattern at the given size (tests and machines without a camera).
  static std::shared_ptr<GStreamerCameraSource> testPattern(int width, int height);

  std::shared_ptr<UIImage> captureStill() override;
  std::unique_ptr<CameraPreview> startPreview(Frame frame) override;
  std::string deviceName() const override { return name_; }

 private:
  std::string description_;
  std::string name_;
};

// The device's camera: the first V4L2 capture device of the machine, or a source a test sets.
class CameraDevice final {
 public:
  static AVAuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(AVAuthorizationStatus status);

  // The camera in use: the test's source when one is set, else the first capture device; null when
  // the machine has none.
  static std::shared_ptr<CameraSource> currentSource();
  // Replaces the machine's devices (null with `none` true: a machine without camera); reset() goes back.
  static void setSource(std::shared_ptr<CameraSource> source);
  static void setNoCamera();
  static void reset();
  static bool isAvailable() { return currentSource() != nullptr; }

  // Takes one picture on a worker and hands it over on the main queue (null when none came).
  static void captureStill(std::function<void(std::shared_ptr<UIImage>, std::string deviceName)> completion);

  CameraDevice() = delete;
};
