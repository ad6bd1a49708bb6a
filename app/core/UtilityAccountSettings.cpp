#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"

bool Utility::isBetweenFromHour(int fromHour, int fromMinute, int toHour, int toMinute) {
  const Clock::time_point start = getCustomDateWithHour(fromHour, fromMinute);
  const Clock::time_point end = getCustomDateWithHour(toHour, toMinute);
  const Clock::time_point now = NSDate::date();
  const bool inside = end > start ? (now > start && now < end) : (now > start || now < end);
  if (inside) {
    ConsoleLog::write("该时间在 " + std::to_string(fromHour) + ":" + std::to_string(fromMinute) + "-" +
                      std::to_string(toHour) + ":" + std::to_string(toMinute) + " 之间！");
  }
  return inside;
}

Clock::time_point Utility::getCustomDateWithHour(int hour, int minute) {
  const NSCalendar calendar = NSCalendar::currentCalendar();
  const NSDateComponents today = calendar.components(NSDate::date());
  NSDateComponents wanted;
  wanted.year = today.year;
  wanted.month = today.month;
  wanted.day = today.day;
  wanted.hour = hour;
  wanted.minute = minute;
  wanted.second = 0;
  return calendar.dateFromComponents(wanted).value_or(calendar.startOfDayForDate(NSDate::date()));
}

int Utility::biometryType() { return LAContext().biometryType() == LABiometryTypeFaceID ? 1 : 0; }

std::string Utility::localizedReason() { return biometryType() == 1 ? "使用面容ID解锁" : "请验证已有指纹"; }
