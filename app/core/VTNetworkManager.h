#pragma once

#include <functional>

class NSNotification;
class Reachability;

// Reachability of the Internet, asked before every request to the app server; with detection on it
// turns the monitor's changes into the client's online and offline notifications.
class VTNetworkManager final {
 public:
  static VTNetworkManager& sharedInstance();

  Reachability& networkListener() const { return *networkListener_; }

  bool isReachable() const;
  bool isReachableViaWiFi() const;
  bool isReachableViaWWAN() const;

  void enableDetecting(bool enable);
  void networkStatusChanged(const NSNotification& notification);
  // They do nothing: the monitor answers at once, and its changes come as the notifications above.
  void testNetworkQuality() {}
  void setOnlineDidChangeBlock(const std::function<void(bool online)>&) {}

  VTNetworkManager(const VTNetworkManager&) = delete;
  VTNetworkManager& operator=(const VTNetworkManager&) = delete;

 private:
  VTNetworkManager();
  Reachability* networkListener_ = nullptr;
};
