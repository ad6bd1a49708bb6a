/*
 * Answers reachability questions from one shared Reachability monitor and, when detection is on,
 * turns its change notice into the app's own notifications. enableDetecting subscribes the
 * manager, and each change then runs networkStatusChanged, which posts names from VTKeys.h. The
 * direct questions go straight to the monitor and do not depend on that subscription.
 */
#include "app/core/VTNetworkManager.h"

#include "app/core/VTKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Reachability.h"

VTNetworkManager& VTNetworkManager::sharedInstance() {
  static VTNetworkManager instance;
  return instance;
}

VTNetworkManager::VTNetworkManager() : networkListener_(&Reachability::reachabilityForInternetConnection()) {}

bool VTNetworkManager::isReachable() const { return networkListener_->isReachable(); }

bool VTNetworkManager::isReachableViaWiFi() const { return networkListener_->isReachableViaWiFi(); }

bool VTNetworkManager::isReachableViaWWAN() const { return networkListener_->isReachableViaWWAN(); }

void VTNetworkManager::enableDetecting(bool enable) {
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  if (enable) {
    networkListener_->startNotifier();
    // Removing first keeps a second call with true from leaving two observers, which would post
    // each change twice.
    center.removeObserver(this, Reachability::kReachabilityChangedNotification);
    center.addObserver(this, Reachability::kReachabilityChangedNotification,
                       [this](const NSNotification& notification) { networkStatusChanged(notification); });
  } else {
    networkListener_->stopNotifier();
    center.removeObserver(this);
  }
}

// The notification's content is ignored; the status is read from the monitor at the moment of
// handling.
void VTNetworkManager::networkStatusChanged(const NSNotification&) {
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  switch (networkListener_->currentReachabilityStatus()) {
    case Reachability::Status::NotReachable:
      center.postNotificationName(kVTNetworkOfflineNotification);
      break;
    case Reachability::Status::ReachableViaWWAN:
      // The general name goes out before the specific one, so an observer of both is called twice
      // for one change.
      center.postNotificationName(kVTNetworkOnlineNotification);
      center.postNotificationName(kVTNetworkOnlineViaWWANNotification);
      break;
    case Reachability::Status::ReachableViaWiFi:
      center.postNotificationName(kVTNetworkOnlineNotification);
      center.postNotificationName(kVTNetworkOnlineViaWiFiNotification);
      break;
  }
}
