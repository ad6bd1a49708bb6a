#pragma once

#include <set>
#include <string>

namespace cfserver {

// The actions a client may call before it signs in; every other one needs a session. Header-only, so
// the screen tests' stand-in server asks for a session exactly where this server does.
inline bool isOpenAction(const std::string& action) {
  static const std::set<std::string> open = {
      "login", "get-captcha", "check-phone", "upgrade", "get-launch-config", "get-cfn-launch-config",
      "get-activity-config", "pv", "upload-events"};
  return open.count(action) != 0;
}

}  // namespace cfserver
