#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/foundation/ManualTime.h"

// One test's world: a fresh temporary home (removed afterwards), fresh user defaults, the manual
// clock and helpers that pump the main loop. Use it as a member or derive from AppSandboxTest.
class AppSandbox final {
 public:
  AppSandbox();
  ~AppSandbox();
  AppSandbox(const AppSandbox&) = delete;
  AppSandbox& operator=(const AppSandbox&) = delete;

  const std::string& home() const { return home_; }
  // A path inside the home ("Documents/42/AppListV2.fast").
  std::string path(const std::string& relative) const { return home_ + "/" + relative; }

  ManualClock& clock() { return time_.clock(); }
  Clock::time_point now() const { return time_.now(); }

  // Forwarded to the main run loop.
  bool runUntilIdle(double guardSeconds = 30);
  bool runUntil(const std::function<bool()>& done, double guardSeconds = 30);
  void advance(double seconds);

  // Drops the user defaults' memory and reads them again from the home, as a relaunch does.
  void restartUserDefaults();

 private:
  std::string home_;
  std::string bundlePath_;
  ManualTime time_;
};

// The fixture base: each test gets its own AppSandbox.
class AppSandboxTest : public ::testing::Test {
 protected:
  AppSandbox sandbox;
};
