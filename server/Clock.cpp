/*
 * Adds two atomically held offsets, one in seconds and one in nanoseconds, to the system clock on
 * each read. A setter replaces its offset and does not add to it.
 */
#include "server/Clock.h"

#include <atomic>
#include <chrono>

namespace cfserver {

namespace {
std::atomic<std::int64_t> offsetSeconds{0};
std::atomic<std::int64_t> manualNanos{0};
}  // namespace

std::int64_t serverNow() {
  const auto system =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The division drops part seconds: an advance of 1,500,000,000 ns adds 1.
  return system + offsetSeconds.load(std::memory_order_relaxed) +
         manualNanos.load(std::memory_order_relaxed) / 1'000'000'000;
}

std::int64_t serverDay() { return serverNow() / 86400; }

void setClockOffset(std::int64_t seconds) { offsetSeconds = seconds; }

void setManualClockAdvance(std::int64_t nanos) { manualNanos = nanos; }

std::int64_t manualClockAdvance() { return manualNanos.load(); }

}  // namespace cfserver
