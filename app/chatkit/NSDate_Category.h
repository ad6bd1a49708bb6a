#pragma once

#include <string>

#include "platform/foundation/Clock.h"

// The chat's time texts, the category NSDate(Category).
namespace NSDate_Category {

// Time stamps above 1.4e11 are milliseconds, the rest seconds, since 1970 UTC.
Clock::time_point dateWithTimeIntervalInMilliSecondSince1970(double timeInterval);
// The time row's text: by whole hours from the start of today and the locale's clock.
std::string formattedTime(Clock::time_point date);

}  // namespace NSDate_Category
