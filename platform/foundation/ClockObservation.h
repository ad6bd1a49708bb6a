#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// For a thread that sleeps until due times of its own (the main run loop reads the clock itself):
// the observer is called on the mover's thread just before and just after a manual clock moves, and
// after the process clock is replaced, so that thread can take in at the old time what it was handed,
// then act on the new time, before the mover goes on. Observing lasts as long as the handle; an
// observer never moves the clock.
class ClockObservation {
 public:
  [[nodiscard]] static ClockObservation start(std::function<void()> observer);

  ClockObservation() = default;
  ClockObservation(ClockObservation&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ClockObservation& operator=(ClockObservation&& other) noexcept;
  ~ClockObservation() { reset(); }
  // Ends observing; an observer call under way on another thread ends first.
  void reset();

  // Called by the clocks.
  static void tellObservers();

 private:
  explicit ClockObservation(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};
