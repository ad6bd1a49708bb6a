#include "app/settings/VTGestureCode.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/settings/SettingsKeys.h"
#include "platform/foundation/KeychainStore.h"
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

bool VTGestureCode::set_gestureCode(const std::string& code) {
  const std::string key = keyForCurrentUser(kGestureCodeKeyFormat);
  ConsoleLog::write("gesture key " + key);
  // The empty text is kept as the item's text, so a cleared code still reads "" rather than
  // "never stored", and the old secret is gone from the item.
  if (!KeychainStore::setPassword(code, KeychainStore::defaultService(), key)) {
    ConsoleLog::write("gesture key " + key + " not written to the keychain");
    return false;
  }
  // A copy an earlier version left in the defaults must not outlive the new code.
  NSUserDefaults::standardUserDefaults().removeObjectForKey(key);
  return true;
}

std::optional<std::string> VTGestureCode::get_gestureCode() {
  const std::string key = keyForCurrentUser(kGestureCodeKeyFormat);
  const std::string service = KeychainStore::defaultService();
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  if (auto stored = KeychainStore::passwordForService(service, key)) {
    if (defaults.hasObjectForKey(key)) defaults.removeObjectForKey(key);
    return stored;
  }
  // Earlier versions kept the code in the defaults: move it once, dropping the plain copy only
  // after the keychain holds it, so an upgrade loses nothing.
  const Value legacy = defaults.objectForKey(key);
  if (!legacy.is_string()) return std::nullopt;
  const std::string code = legacy.get<std::string>();
  if (KeychainStore::setPassword(code, service, key)) defaults.removeObjectForKey(key);
  return code;
}

void VTGestureCode::set_screenStatus(bool on) {
  NSUserDefaults::standardUserDefaults().setBool(on, keyForCurrentUser(kLockScreenStatusKeyFormat));
}

bool VTGestureCode::get_screenStatus() {
  return NSUserDefaults::standardUserDefaults().boolForKey(keyForCurrentUser(kLockScreenStatusKeyFormat));
}
