#include "app/core/NSDate_Vantrel.h"

#include "platform/foundation/NSCalendar.h"

namespace NSDate_Vantrel {

Clock::time_point dateByMovingToBeginningOfDay(Clock::time_point date) {
  return NSCalendar::currentCalendar().startOfDayForDate(date);
}

long dayBetweenDate(Clock::time_point receiver, Clock::time_point date) {
  // Dividing the seconds between two midnights by 86400 loses a day across the change to summer
  // time; counting calendar days does not.
  return NSCalendar::currentCalendar().calendarDaysFromDate(receiver, date);
}

}  // namespace NSDate_Vantrel
