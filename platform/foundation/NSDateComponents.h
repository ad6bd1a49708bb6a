#pragma once

#include <limits>

inline constexpr int NSDateComponentUndefined = std::numeric_limits<int>::max();

// The calendar fields of a date; a field left undefined is not read by NSCalendar::dateFromComponents.
struct NSDateComponents {
  int year = NSDateComponentUndefined;
  int month = NSDateComponentUndefined;  // 1 to 12
  int day = NSDateComponentUndefined;
  int hour = NSDateComponentUndefined;  // 0 to 23
  int minute = NSDateComponentUndefined;
  int second = NSDateComponentUndefined;
  int nanosecond = NSDateComponentUndefined;
  int weekday = NSDateComponentUndefined;     // 1 Sunday to 7 Saturday; only given, never read
  int weekOfYear = NSDateComponentUndefined;  // by the locale's week rules; only given, never read
};
