#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/device/CLLocationCoordinate2D.h"
#include "platform/foundation/NSError.h"

// One position: where, and how far off it may be (metres; negative when unknown).
struct CLLocation {
  CLLocationCoordinate2D coordinate;
  double horizontalAccuracy = -1;
};

enum CLAuthorizationStatus {
  kCLAuthorizationStatusNotDetermined,
  kCLAuthorizationStatusRestricted,
  kCLAuthorizationStatusDenied,
  kCLAuthorizationStatusAuthorizedAlways,
  kCLAuthorizationStatusAuthorizedWhenInUse,
};

inline constexpr const char* kCLErrorDomain = "kCLErrorDomain";
enum CLError : long { kCLErrorLocationUnknown = 0, kCLErrorDenied = 1 };

class CLLocationManager;

// Told on the main thread.
class CLLocationManagerDelegate {
 public:
  virtual ~CLLocationManagerDelegate() = default;
  virtual void locationManagerDidUpdateLocations(CLLocationManager& manager,
                                                 const std::vector<CLLocation>& locations) = 0;
  virtual void locationManagerDidFailWithError(CLLocationManager& manager, const NSError& error) = 0;
};

// Where positions come from: the desktop's location service, or what a test plays.
class CLLocationSource {
 public:
  // One update: the positions, or the failure. Called on the main thread.
  using Update = std::function<void(const std::vector<CLLocation>& locations, const std::optional<NSError>& error)>;

  virtual ~CLLocationSource() = default;
  // Whether the device's location service is on at all.
  virtual bool servicesEnabled() = 0;
  virtual CLAuthorizationStatus authorizationStatus() = 0;
  // Updates go to `update` from now until stop(token).
  virtual std::uint64_t start(double desiredAccuracy, double distanceFilter, Update update) = 0;
  virtual void stop(std::uint64_t token) = 0;
};

// The location manager: asks the process's location source for positions while it updates.
class CLLocationManager final : public std::enable_shared_from_this<CLLocationManager> {
 public:
  static std::shared_ptr<CLLocationManager> create();
  ~CLLocationManager();

  static bool locationServicesEnabled();
  static CLAuthorizationStatus authorizationStatus();

  std::shared_ptr<CLLocationManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  double distanceFilter() const { return distanceFilter_; }
  void setDistanceFilter(double metres) { distanceFilter_ = metres; }
  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }

  // The source asks the user (or its agent) when updating starts; nothing to do here.
  void requestAlwaysAuthorization() {}
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdating() const { return token_.has_value(); }

  // The process's source; null puts back the default (the desktop's service). Managers that are
  // updating keep the source they started with.
  static void setSource(std::shared_ptr<CLLocationSource> source);
  static std::shared_ptr<CLLocationSource> source();

 private:
  CLLocationManager() = default;

  std::weak_ptr<CLLocationManagerDelegate> delegate_;
  double distanceFilter_ = 0;
  double desiredAccuracy_ = 100;
  std::shared_ptr<CLLocationSource> running_;
  std::optional<std::uint64_t> token_;
};

// A source that a test (or a demo) drives: whether the service is on, the user's decision, and
// each position or failure, delivered to every manager that updates.
class CLSimulatedLocationSource final : public CLLocationSource,
                                        public std::enable_shared_from_this<CLSimulatedLocationSource> {
 public:
  bool servicesEnabled() override { return enabled_; }
  CLAuthorizationStatus authorizationStatus() override { return status_; }
  std::uint64_t start(double desiredAccuracy, double distanceFilter, Update update) override;
  void stop(std::uint64_t token) override;

  // A position every request receives on the loop's next turn after it starts (the desktop window's
  // simulated location); none: positions come only from deliver().
  void setStandingLocation(std::optional<CLLocation> location) { standing_ = location; }
  void setServicesEnabled(bool enabled) { enabled_ = enabled; }
  void setAuthorizationStatus(CLAuthorizationStatus status) { status_ = status; }
  // Delivers to every running request, on the main thread, now; false when none runs.
  bool deliver(const std::vector<CLLocation>& locations);
  bool fail(const NSError& error);
  std::size_t runningCount() const { return running_.size(); }
  std::size_t startCount() const { return starts_; }
  double lastDesiredAccuracy() const { return lastDesiredAccuracy_; }
  double lastDistanceFilter() const { return lastDistanceFilter_; }

 private:
  bool enabled_ = true;
  std::optional<CLLocation> standing_;
  CLAuthorizationStatus status_ = kCLAuthorizationStatusAuthorizedAlways;
  std::vector<std::pair<std::uint64_t, Update>> running_;
  std::uint64_t next_ = 0;
  std::size_t starts_ = 0;
  double lastDesiredAccuracy_ = 0;
  double lastDistanceFilter_ = 0;
};
