#pragma once

#include <optional>
#include <string>

#include "app/core/Utility.h"
#include "platform/foundation/Value.h"

// After too many wrong passwords the app server takes no password for a while, the right one
// neither, and answers the check with this code and its own words of how long. That is no wrong
// password: the screens that check one say the server's words and do not ask again, since any
// password would be refused.
inline constexpr int kPasswordsHeldBackCode = -4;

// The server's words when the check's answer (its parsed envelope) is that refusal.
inline std::optional<std::string> passwordsHeldBack(const Value& envelope) {
  if (!envelope.is_object()) return std::nullopt;
  const std::string message = Utility::noneNullString(envelope.value("message", Value()));
  if (message.empty() || Utility::numberWithObject(envelope.value("code", Value()), 0).get<double>() != kPasswordsHeldBackCode) {
    return std::nullopt;
  }
  return message;
}
