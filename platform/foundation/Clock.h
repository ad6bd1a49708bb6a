#pragma once

#include <atomic>
#include <chrono>
#include <memory>

// All time in the process goes through the current clock, so tests can drive timers by hand.
class Clock {
 public:
  using time_point = std::chrono::system_clock::time_point;
  using duration = std::chrono::system_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  virtual bool isManual() const { return false; }

  static Clock& current();
  // Replaces the process clock; nullptr restores the system clock.
  static void setCurrent(std::shared_ptr<Clock> clock);

  // Seconds a time point holds either side of 1970 (about 1678 to 2261), with a margin.
  static constexpr double kLimitSeconds = 9.2e9;

  // Seconds since 1970 as a double, the way the design reads a date's time interval. Counts beyond
  // kLimitSeconds sit at that edge.
  static double secondsSince1970(time_point t);
  static time_point fromSecondsSince1970(double seconds);
  static duration seconds(double s);
};

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::system_clock::now(); }
};

// A clock that only moves when told to; RunLoop::advance moves it and fires what falls due.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(time_point start);
  ManualClock();  // 2026-01-15 08:00:00 UTC, a fixed and ordinary weekday

  time_point now() const override;
  bool isManual() const override { return true; }
  void set(time_point t);
  void advance(duration d);

 private:
  std::atomic<duration::rep> ticks_;
};
