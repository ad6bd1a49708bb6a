/*
 * Drives a location manager from a simulated source through the run loop, with a delegate that
 * records whatever arrives. Starting an update only schedules a delivery; the run loop turn makes
 * it, and a stop before that turn cancels it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/device/CLLocationManager.h"
#include "platform/foundation/RunLoop.h"

namespace {

class Recorder final : public CLLocationManagerDelegate {
 public:
  // Appends rather than replaces, so the size is the number of positions received over the whole
  // test.
  void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& got) override {
    locations.insert(locations.end(), got.begin(), got.end());
  }
  void locationManagerDidFailWithError(CLLocationManager&, const NSError& error) override { errors.push_back(error); }
  std::vector<CLLocation> locations;
  std::vector<NSError> errors;
};

TEST(CLLocationManager, AStandingPositionReachesEachRequestOnTheNextTurnAndOnlyWhileItUpdates) {
  auto source = std::make_shared<CLSimulatedLocationSource>();
  source->setStandingLocation(CLLocation{{31.23, 121.47}, 10});
  CLLocationManager::setSource(source);
  auto recorder = std::make_shared<Recorder>();
  auto manager = CLLocationManager::create();
  manager->setDelegate(recorder);
  manager->startUpdatingLocation();
  EXPECT_TRUE(recorder->locations.empty()) << "never inside start";
  RunLoop::runUntilIdle();
  ASSERT_EQ(recorder->locations.size(), 1u);
  EXPECT_DOUBLE_EQ(recorder->locations[0].coordinate.longitude, 121.47);

  // Stopped before the turn: nothing arrives.
  manager->stopUpdatingLocation();
  manager->startUpdatingLocation();
  manager->stopUpdatingLocation();
  RunLoop::runUntilIdle();
  EXPECT_EQ(recorder->locations.size(), 1u);

  // A manager that goes stops its request.
  manager->startUpdatingLocation();
  // The test still holds the source, so its running count can be read after the manager is gone.
  manager.reset();
  EXPECT_EQ(source->runningCount(), 0u);
  RunLoop::runUntilIdle();
  // The source is set for the whole class and would otherwise carry over into later tests.
  CLLocationManager::setSource(nullptr);
}

}  // namespace
