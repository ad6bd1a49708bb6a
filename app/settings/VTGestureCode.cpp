#include "app/settings/VTGestureCode.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/settings/SettingsKeys.h"
#include "platform/foundation/NSUserDefaults.h"

std::string VTGestureCode::currentUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

std::string VTGestureCode::keyForCurrentUser(const char* format) {
  return keyWithUser(format, currentUserId());
}

bool VTGestureCode::has_gestureCode() {
  const std::string key = keyForCurrentUser(kGestureCodeKeyFormat);
  ConsoleLog::write("gesture user " + currentUserId() + " key " + key);
  const auto code = get_gestureCode();
  return code && !code->empty();
}

void VTGestureCode::set_gestureCode(const std::string& code) {
  const std::string key = keyForCurrentUser(kGestureCodeKeyFormat);
  ConsoleLog::write("gesture key " + key);
  NSUserDefaults::standardUserDefaults().setString(code, key);
}

std::optional<std::string> VTGestureCode::get_gestureCode() {
  const Value stored =
      NSUserDefaults::standardUserDefaults().objectForKey(keyForCurrentUser(kGestureCodeKeyFormat));
  if (!stored.is_string()) return std::nullopt;
  return stored.get<std::string>();
}

void VTGestureCode::set_screenStatus(bool on) {
  NSUserDefaults::standardUserDefaults().setBool(on, keyForCurrentUser(kLockScreenStatusKeyFormat));
}

bool VTGestureCode::get_screenStatus() {
  return NSUserDefaults::standardUserDefaults().boolForKey(keyForCurrentUser(kLockScreenStatusKeyFormat));
}
