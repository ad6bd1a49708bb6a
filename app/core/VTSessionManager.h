#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
  // The cookies requests to the app server carry (the session's), leaving the pages' own.
  bool holdsServerCookies() const;
  void removeServerCookies();

  // Moves on whenever the signed-in flag changes: an answer to a request made under another number
  // speaks of a session that is no longer the device's.
  std::uint64_t sessionNumber() const { return sessionNumber_; }
  // The server answered a request made under `number` that its session is gone. While that session
  // is still the signed-in one, the handler (the shell's) takes the user to the sign-in.
  void serverEndedSession(std::uint64_t number, const std::string& message);
  void setSessionEndedHandler(std::function<void(const std::string& message)> handler) {
    sessionEndedHandler_ = std::move(handler);
  }

  VTSessionManager(const VTSessionManager&) = delete;
  VTSessionManager& operator=(const VTSessionManager&) = delete;

 private:
  VTSessionManager() = default;

  std::uint64_t sessionNumber_ = 0;
  std::function<void(const std::string&)> sessionEndedHandler_;
};
