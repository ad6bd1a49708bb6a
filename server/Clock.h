#pragma once

#include <cstdint>

// The server's calendar: the system clock, moved on for tests (`--clock-offset-days`, and under
// `--manual-clock` by that clock too). Sessions, codes, limits, daily budgets and the age of stored
// records go by it; the log's time stamps stay the system's.
namespace cfserver {

// Seconds since 1970.
std::int64_t serverNow();
// The UTC day of serverNow(): days since 1970.
std::int64_t serverDay();
void setClockOffset(std::int64_t seconds);
// The manual clock stands at `nanos` past where it began.
void setManualClockAdvance(std::int64_t nanos);
std::int64_t manualClockAdvance();

}  // namespace cfserver
