#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ValueFwd.h"

// A notification the application schedules for itself; the application keeps the scheduled ones.
struct UILocalNotification {
  std::optional<Clock::time_point> fireDate;  // none: at once
  std::string alertBody;
  std::string soundName;
  long applicationIconBadgeNumber = 0;
  std::shared_ptr<const Value> userInfo;
};
