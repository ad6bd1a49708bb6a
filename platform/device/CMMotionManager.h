#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/NSError.h"

class DispatchQueue;

// One accelerometer reading, in g on each axis.
struct CMAcceleration {
  double x = 0;
  double y = 0;
  double z = 0;
};

struct CMAccelerometerData {
  CMAcceleration acceleration;
};

// The motion sensors as the application reads them: accelerometer readings handed to a queue the
// caller chooses. This machine has no sensor; the device's side is played through the operations
// marked "system" (the desktop window's shake, tests). Readings come when the device gives them,
// so a still device gives none; the update interval is kept for the caller to read back.
class CMMotionManager final : public std::enable_shared_from_this<CMMotionManager> {
 public:
  // Called on the queue given to startAccelerometerUpdatesToQueue, one reading at a time.
  using CMAccelerometerHandler = std::function<void(const CMAccelerometerData* data, const NSError* error)>;

  static std::shared_ptr<CMMotionManager> create();
  ~CMMotionManager() = default;
  CMMotionManager(const CMMotionManager&) = delete;
  CMMotionManager& operator=(const CMMotionManager&) = delete;

  bool isAccelerometerAvailable() const;
  bool isAccelerometerActive() const;
  double accelerometerUpdateInterval() const;
  void setAccelerometerUpdateInterval(double seconds);
  // Replaces any earlier handler. Nothing starts without an accelerometer, a queue or a handler.
  void startAccelerometerUpdatesToQueue(std::shared_ptr<DispatchQueue> queue, CMAccelerometerHandler handler);
  void stopAccelerometerUpdates();

  // System: whether the device has an accelerometer (it has one unless told otherwise).
  static void setAccelerometerAvailable(bool available);
  // System: the device moved; every manager whose updates run gets the reading on its queue.
  static void deliverAcceleration(const CMAcceleration& acceleration);
  // Back to a fresh process (tests): an accelerometer, and no updates running.
  static void reset();

 private:
  CMMotionManager() = default;

  mutable std::mutex mutex_;
  double interval_ = 0.01;
  std::shared_ptr<DispatchQueue> queue_;
  CMAccelerometerHandler handler_;
};
