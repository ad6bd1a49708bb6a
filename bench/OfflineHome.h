#pragma once

#include <memory>
#include <string>

#include "bench/RunFolder.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Sandbox.h"

// A benchmark's own home (removed at exit), its own hand-moved clock and no network. `use()` sets them
// at the start of every run: the program's other benchmarks move these process-wide settings between
// the shuffled repetitions.
class OfflineHome {
 public:
  explicit OfflineHome(const std::string& name) : home_(runFolder(name)) {}

  void use() const {
    Sandbox::setHome(home_);
    Clock::setCurrent(clock_);
    Reachability::setOverride(Reachability::Status::NotReachable);
  }

 private:
  std::string home_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};
