#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The user agent is a process-wide default, so containers take turns to install their own agent and
// send their first request: one holder at a time, waiting containers served in the order they asked.
// Main thread only. Tokens count from 1; 0 means none.
class UserAgentUtil final {
 public:
  // The agent of a plain web view, cached in the user defaults with a mark of device, system and
  // locale, and recomputed when the mark changes.
  static std::string originalUserAgent();

  // Asks for the turn. The token is returned at once (so a waiter that goes away can give it back);
  // `block` runs with it when the turn comes: at once when nobody holds the lock, else from the main
  // queue after the holder releases.
  static std::int64_t acquireLock(std::function<void(std::int64_t token)> block);
  // Gives the turn back, or withdraws a waiting request; sets `*token` to 0. Unknown tokens are ignored.
  static void releaseLock(std::int64_t* token);
  // Installs `value` as the process's default agent ("UserAgent") for the holder of the turn.
  static void setUserAgent(const std::string& value, std::int64_t lockToken);

  static std::int64_t currentHolder();
};
