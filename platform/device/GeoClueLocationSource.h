#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/device/CLLocationManager.h"

typedef struct _GDBusConnection GDBusConnection;

// Positions from the desktop's location service, GeoClue 2, over D-Bus: a client of its manager per
// request, started with the accuracy level nearest the one asked for, each LocationUpdated signal
// read back as one position. Where the service is neither running nor startable on the bus, the
// location service counts as off. The user's decision is the service's own (its agent), so the
// authorisation reads "not determined" and a refusal arrives as a failure. Main thread only.
class GeoClueLocationSource final : public CLLocationSource {
 public:
  static constexpr const char* kServiceName = "org.freedesktop.GeoClue2";
  static constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
  static constexpr const char* kDesktopId = "chengfan";

  // The system bus, or (tests) the bus at `busAddress`.
  explicit GeoClueLocationSource(std::string busAddress = "");
  ~GeoClueLocationSource() override;

  bool servicesEnabled() override;
  CLAuthorizationStatus authorizationStatus() override { return kCLAuthorizationStatusNotDetermined; }
  std::uint64_t start(double desiredAccuracy, double distanceFilter, Update update) override;
  void stop(std::uint64_t token) override;

  // GeoClue's accuracy levels: 1 country, 4 city, 5 neighbourhood, 6 street, 8 exact.
  static unsigned accuracyLevelForMetres(double metres);

  struct Request;

 private:
  GDBusConnection* connection();

  std::string busAddress_;
  GDBusConnection* connection_ = nullptr;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests_;
  std::uint64_t next_ = 0;
};
