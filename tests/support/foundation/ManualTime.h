#pragma once

#include <memory>

#include "platform/foundation/Clock.h"

// Installs a manual clock for the life of a test and restores the system clock after it.
class ManualTime final {
 public:
  ManualTime() : clock_(std::make_shared<ManualClock>()) { Clock::setCurrent(clock_); }
  ~ManualTime() { Clock::setCurrent(nullptr); }
  ManualTime(const ManualTime&) = delete;
  ManualTime& operator=(const ManualTime&) = delete;

  ManualClock& clock() { return *clock_; }
  Clock::time_point now() const { return clock_->now(); }

 private:
  std::shared_ptr<ManualClock> clock_;
};
