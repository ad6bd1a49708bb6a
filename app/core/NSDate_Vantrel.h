#pragma once

#include "platform/foundation/Clock.h"

// Operations of the category NSDate(Vantrel), in the current calendar and time zone.
namespace NSDate_Vantrel {

// The first moment of the date's day.
Clock::time_point dateByMovingToBeginningOfDay(Clock::time_point date);
// Whole calendar days from the receiver's day to the argument's; positive when the argument is
// later. A day made shorter or longer by summer time still counts as one.
long dayBetweenDate(Clock::time_point receiver, Clock::time_point date);

}  // namespace NSDate_Vantrel
