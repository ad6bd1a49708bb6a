#pragma once

#include "platform/foundation/ValueFwd.h"

// The signed-in session. It keeps nothing in memory: the user info and the signed-in flag live in
// the user-defaults store, so a session survives restarts.
class VTSessionManager final {
 public:
  static VTSessionManager& sharedInstance();

  // The stored "UserInfo"; an empty dictionary when it is missing or not a dictionary.
  Value loginUserInfo() const;
  void setLoginUserInfo(const Value& userInfo);
  bool isLogined() const;
  void setLogined(bool logined);

  // Ends the session: local notifications, URL cache and cookies go, the flag is cleared and
  // VTLogoutSuccessNotification is posted (object: this manager). The user info stays.
  void logout();
  void clearUrlAndCookieCache();

  VTSessionManager(const VTSessionManager&) = delete;
  VTSessionManager& operator=(const VTSessionManager&) = delete;

 private:
  VTSessionManager() = default;
};
