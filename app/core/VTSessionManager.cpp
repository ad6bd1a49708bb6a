/*
 * Keeps the login state in user defaults and ends sessions, with their cached responses and
 * cookies. A session number, raised whenever the login flag changes, lets serverEndedSession tell
 * a notice about the current session from a late one. logout clears the cache and cookies first,
 * then the flag, and then tells observers.
 */
#include "app/core/VTSessionManager.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"

VTSessionManager& VTSessionManager::sharedInstance() {
  static VTSessionManager instance;
  return instance;
}

Value VTSessionManager::loginUserInfo() const {
  Value info = NSUserDefaults::standardUserDefaults().objectForKey(kUserInfo);
  // Callers get an object in every case, an empty one when nothing usable is stored, so they can
  // look up fields without checking the type.
  return info.is_object() ? info : Value::object();
}

void VTSessionManager::setLoginUserInfo(const Value& userInfo) {
  // The gesture code and the IM password live in the keychain; the plain store keeps neither.
  Value record = userInfo;
  if (record.is_object()) {
    if (record.contains("gesture_password")) record["gesture_password"] = "";
    if (record.contains("im") && record["im"].is_object()) record["im"].erase("im_user_password");
  }
  NSUserDefaults::standardUserDefaults().setObject(record, kUserInfo);
}

bool VTSessionManager::isLogined() const { return NSUserDefaults::standardUserDefaults().boolForKey(kIsLogin); }

void VTSessionManager::setLogined(bool logined) {
  // Compared before the flag is stored, since isLogined reads that same flag. Setting the value it
  // already has keeps the number.
  if (logined != isLogined()) ++sessionNumber_;
  NSUserDefaults::standardUserDefaults().setBool(logined, kIsLogin);
}

void VTSessionManager::serverEndedSession(std::uint64_t number, const std::string& message) {
  // A request sent in session 4 may be answered after a logout has raised the number to 5; that
  // answer must not end the newer session.
  if (number != sessionNumber_ || !isLogined() || !sessionEndedHandler_) return;
  // A copy: the handler may replace itself.
  const auto handler = sessionEndedHandler_;
  handler(message);
}

void VTSessionManager::logout() {
  UIApplication::sharedApplication().cancelAllLocalNotifications();
  clearUrlAndCookieCache();
  setLogined(false);
  // Posted after the flag is cleared, so observers that ask isLogined already get false.
  NSNotificationCenter::defaultCenter().postNotificationName(VTLogoutSuccessNotification, this);
  VTGestureUnlockViewController::setIsGestureLockShowing(false);
}

void VTSessionManager::clearUrlAndCookieCache() {
  NSURLCache& cache = NSURLCache::sharedURLCache();
  // Both capacities are left at zero and not restored after the clearing.
  cache.setMemoryCapacity(0);
  cache.setDiskCapacity(0);
  cache.removeAllCachedResponses();
  NSHTTPCookieStorage& cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage();
  for (const NSHTTPCookie& cookie : cookies.cookies()) cookies.deleteCookie(cookie);
}

namespace {
// Where the session cookie goes: the actions' path on the tenant's and on the public host.
std::vector<std::string> serverAddresses() { return {Bmr_Host() + "/api/bmr/", bmr_public_host() + "/api/bmr/"}; }
}  // namespace

// True as soon as either address has a cookie that applies to it.
bool VTSessionManager::holdsServerCookies() const {
  const NSHTTPCookieStorage& cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage();
  for (const std::string& address : serverAddresses()) {
    if (!cookies.cookiesForURL(address).empty()) return true;
  }
  return false;
}

// Narrower than clearUrlAndCookieCache: cookies that apply to neither address stay, and the
// response cache is untouched.
void VTSessionManager::removeServerCookies() {
  NSHTTPCookieStorage& cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage();
  for (const std::string& address : serverAddresses()) {
    for (const NSHTTPCookie& cookie : cookies.cookiesForURL(address)) cookies.deleteCookie(cookie);
  }
}
