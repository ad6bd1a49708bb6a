/*
 * Connects location managers to one process-wide source and implements the source that is driven
 * by hand. A manager takes the current source when it starts and keeps it with the token it got
 * back, so that stopping reaches the same source even after setSource(). Updates return through a
 * callback that holds the manager weakly and reach the delegate while a token is held.
 */
#include "platform/device/CLLocationManager.h"

#include <algorithm>
#include <mutex>

#include "platform/device/GeoClueLocationSource.h"
#include "platform/foundation/RunLoop.h"

namespace {

std::mutex& sourceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CLLocationSource>& installedSource() {
  static std::shared_ptr<CLLocationSource> source;
  return source;
}

}  // namespace

std::shared_ptr<CLLocationManager> CLLocationManager::create() {
  return std::shared_ptr<CLLocationManager>(new CLLocationManager());
}

CLLocationManager::~CLLocationManager() {
  if (token_ && running_) running_->stop(*token_);
}

void CLLocationManager::setSource(std::shared_ptr<CLLocationSource> source) {
  std::lock_guard lock(sourceMutex());
  installedSource() = std::move(source);
}

std::shared_ptr<CLLocationSource> CLLocationManager::source() {
  std::lock_guard lock(sourceMutex());
  auto& source = installedSource();
  // Built on first use and again after a null setSource(), under the lock so that two callers
  // share one default.
  if (!source) source = std::make_shared<GeoClueLocationSource>();
  return source;
}

bool CLLocationManager::locationServicesEnabled() { return source()->servicesEnabled(); }

CLAuthorizationStatus CLLocationManager::authorizationStatus() { return source()->authorizationStatus(); }

void CLLocationManager::startUpdatingLocation() {
  if (token_) return;
  running_ = source();
  // A strong pointer here would let the source's callback keep the manager alive, and the
  // destructor that stops the updates would not run.
  std::weak_ptr<CLLocationManager> weak = weak_from_this();
  token_ = running_->start(desiredAccuracy_, distanceFilter_,
                           [weak](const std::vector<CLLocation>& locations, const std::optional<NSError>& error) {
                             auto self = weak.lock();
                             // Without a token the manager has stopped or start() has not returned
                             // yet; either way the update is dropped.
                             if (!self || !self->token_) return;
                             auto delegate = self->delegate();
                             if (!delegate) return;
                             if (error) {
                               delegate->locationManagerDidFailWithError(*self, *error);
                             } else {
                               delegate->locationManagerDidUpdateLocations(*self, locations);
                             }
                           });
}

void CLLocationManager::stopUpdatingLocation() {
  if (!token_) return;
  const std::uint64_t token = *token_;
  // Cleared before the source is told, so an update arriving during stop() is ignored.
  token_.reset();
  if (running_) running_->stop(token);
  running_.reset();
}

// --- The simulated source

std::uint64_t CLSimulatedLocationSource::start(double desiredAccuracy, double distanceFilter, Update update) {
  ++starts_;
  lastDesiredAccuracy_ = desiredAccuracy;
  lastDistanceFilter_ = distanceFilter;
  running_.emplace_back(++next_, std::move(update));
  if (standing_) {
    std::weak_ptr<CLSimulatedLocationSource> weak = weak_from_this();
    // The token is looked up again on the later turn, since the request may have been stopped in
    // between.
    RunLoop::post([weak, token = next_, location = *standing_] {
      auto self = weak.lock();
      if (!self) return;
      for (const auto& [running, update] : self->running_) {
        if (running == token) {
          // Copied because the receiver may stop and erase the very entry being called; the break
          // then leaves before the changed list is read again.
          const auto told = update;
          told({location}, std::nullopt);
          break;
        }
      }
    });
  }
  return next_;
}

void CLSimulatedLocationSource::stop(std::uint64_t token) {
  running_.erase(std::remove_if(running_.begin(), running_.end(), [token](const auto& r) { return r.first == token; }),
                 running_.end());
}

bool CLSimulatedLocationSource::deliver(const std::vector<CLLocation>& locations) {
  if (running_.empty()) return false;
  // A receiver may stop (and so change the list) while it is told.
  const auto running = running_;
  for (const auto& [token, update] : running) update(locations, std::nullopt);
  return true;
}

bool CLSimulatedLocationSource::fail(const NSError& error) {
  if (running_.empty()) return false;
  // Iterates over a copy, as deliver() does. A request stopped by an earlier receiver is still
  // called from it, and a manager's own token check discards that update.
  const auto running = running_;
  for (const auto& [token, update] : running) update({}, error);
  return true;
}
