#pragma once

#include <cstddef>

// Counts what the process allocates through operator new, on every thread (or one), while a meter lives:
// the tests' measure of memory (a parse or an answer may cost no more than a bound proportional to
// its input). A binary that uses it has the counting operator new in place of the library's.
class AllocationMeter final {
 public:
  enum class Threads { All, ThisOne };
  // ThisOne counts only what the thread that makes the meter allocates (the main thread's share of
  // some work while workers do the rest); one such meter at a time.
  explicit AllocationMeter(Threads threads = Threads::All);
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  std::size_t bytes() const;    // all bytes asked for since the meter started
  std::size_t count() const;    // allocations since then
  std::size_t largest() const;  // the largest single allocation
};
