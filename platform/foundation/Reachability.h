#pragma once

#include <atomic>
#include <optional>

// Reachability of the Internet: a real probe of the machine's interfaces, asked synchronously from
// any thread, with change notifications once the notifier runs. Tests override the status.
class Reachability final {
 public:
  enum class Status { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

  // Posted on the main thread (object: none) when the status changes while the notifier runs.
  static constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

  static Reachability& reachabilityForInternetConnection();

  Status currentReachabilityStatus() const;
  bool isReachable() const;
  bool isReachableViaWiFi() const;
  bool isReachableViaWWAN() const;

  bool startNotifier();
  void stopNotifier();
  bool isNotifying() const;

  // Forces the status (tests); posts the change notification when the notifier runs. nullopt
  // returns to the real probe.
  static void setOverride(std::optional<Status> status);

  Reachability();
  ~Reachability();

 private:
  struct Impl;
  Impl* impl_;
};
