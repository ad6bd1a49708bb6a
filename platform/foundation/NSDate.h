#pragma once

#include <cstdint>

#include "platform/foundation/Clock.h"

// A date is a Clock::time_point; these are the class and instance operations the system reads
// from it. "Now" always comes from the current clock, so tests move it by hand.
namespace NSDate {

Clock::time_point date();
Clock::time_point dateWithTimeIntervalSinceNow(double seconds);
Clock::time_point dateWithTimeIntervalSince1970(double seconds);
Clock::time_point dateWithMillisecondsSince1970(std::int64_t milliseconds);

double timeIntervalSince1970(Clock::time_point date);
// Whole milliseconds, rounded down, as the server's time stamps count them.
std::int64_t millisecondsSince1970(Clock::time_point date);
double timeIntervalSinceDate(Clock::time_point date, Clock::time_point other);
double timeIntervalSinceNow(Clock::time_point date);
Clock::time_point dateByAddingTimeInterval(Clock::time_point date, double seconds);

}  // namespace NSDate
