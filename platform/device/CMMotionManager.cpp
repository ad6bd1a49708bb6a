/*
 * Hands accelerometer readings to the managers whose updates run. Starting stores the queue and
 * handler under the manager's mutex, then enters the manager in a process-wide registry under
 * another mutex. Delivery copies the live managers out of the registry, then each one's queue and
 * handler, and posts the reading. The two mutexes are never held together here, which rules out a
 * deadlock over their order; keep it so.
 */
#include "platform/device/CMMotionManager.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

namespace {

std::atomic<bool> gAvailable{true};

// The managers whose updates run, held weakly: a manager that goes stops its own updates.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::weak_ptr<CMMotionManager>>& registry() {
  static std::vector<std::weak_ptr<CMMotionManager>> managers;
  return managers;
}

void unregister(const CMMotionManager* manager) {
  std::lock_guard lock(registryMutex());
  auto& managers = registry();
  managers.erase(std::remove_if(managers.begin(), managers.end(),
                                [manager](const std::weak_ptr<CMMotionManager>& weak) {
                                  auto strong = weak.lock();
                                  // Expired entries go too, so the registry is tidied whenever
                                  // some manager starts or stops.
                                  return !strong || strong.get() == manager;
                                }),
                 managers.end());
}

}  // namespace

std::shared_ptr<CMMotionManager> CMMotionManager::create() {
  return std::shared_ptr<CMMotionManager>(new CMMotionManager());
}

bool CMMotionManager::isAccelerometerAvailable() const { return gAvailable.load(); }

bool CMMotionManager::isAccelerometerActive() const {
  std::lock_guard lock(mutex_);
  // The handler is set and cleared together with the queue, so it alone tells whether updates run.
  return handler_ != nullptr;
}

double CMMotionManager::accelerometerUpdateInterval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

void CMMotionManager::setAccelerometerUpdateInterval(double seconds) {
  std::lock_guard lock(mutex_);
  interval_ = seconds;
}

void CMMotionManager::startAccelerometerUpdatesToQueue(std::shared_ptr<DispatchQueue> queue,
                                                       CMAccelerometerHandler handler) {
  // A refused start leaves an earlier queue and handler in place.
  if (!isAccelerometerAvailable() || !queue || !handler) return;
  {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
    handler_ = std::move(handler);
  }
  // Removing the old entry first keeps a restart from being listed twice and getting each reading
  // twice.
  unregister(this);
  std::lock_guard lock(registryMutex());
  registry().push_back(weak_from_this());
}

void CMMotionManager::stopAccelerometerUpdates() {
  {
    std::lock_guard lock(mutex_);
    queue_.reset();
    handler_ = nullptr;
  }
  unregister(this);
}

// Running managers stay registered while this is false, so their readings resume once it is true
// again.
void CMMotionManager::setAccelerometerAvailable(bool available) { gAvailable.store(available); }

void CMMotionManager::deliverAcceleration(const CMAcceleration& acceleration) {
  if (!gAvailable.load()) return;
  // Strong pointers keep the managers alive after the registry lock is released.
  std::vector<std::shared_ptr<CMMotionManager>> active;
  {
    std::lock_guard lock(registryMutex());
    for (const auto& weak : registry()) {
      if (auto manager = weak.lock()) active.push_back(std::move(manager));
    }
  }
  for (const auto& manager : active) {
    std::shared_ptr<DispatchQueue> queue;
    CMAccelerometerHandler handler;
    {
      std::lock_guard lock(manager->mutex_);
      queue = manager->queue_;
      handler = manager->handler_;
    }
    // The manager may have stopped since the list was copied.
    if (!queue || !handler) continue;
    // The block owns copies, so one already queued still runs after a stop. The data lives just
    // for the call, so a handler must copy what it wants to keep.
    queue->async([handler, acceleration] {
      const CMAccelerometerData data{acceleration};
      handler(&data, nullptr);
    });
  }
}

void CMMotionManager::reset() {
  gAvailable.store(true);
  std::vector<std::shared_ptr<CMMotionManager>> active;
  {
    std::lock_guard lock(registryMutex());
    for (const auto& weak : registry()) {
      if (auto manager = weak.lock()) active.push_back(std::move(manager));
    }
    registry().clear();
  }
  // Clears what runs but leaves each manager's update interval as it was.
  for (const auto& manager : active) {
    std::lock_guard lock(manager->mutex_);
    manager->queue_.reset();
    manager->handler_ = nullptr;
  }
}
