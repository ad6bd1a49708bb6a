#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/Wire.h"

namespace cfserver {

// Counts events (wrong sign-ins, codes asked for) per client address and for the whole server in
// fixed windows, so one address cannot spray guesses or codes. Past the overall rate (a flood from
// many addresses) an address gets one event per window, so the flood slows to a guess per address,
// while an address with no event in its window is still served: the owner signing in with the right
// password is never refused because others guessed wrongly.
class AttemptLimits final {
 public:
  struct Rule {
    int perAddress = 30;
    std::int64_t addressWindowSeconds = 15 * 60;
    int overall = 300;
    std::int64_t overallWindowSeconds = 60;
  };
  explicit AttemptLimits(Rule rule) : rule_(rule) {}

  // False when the address used up its window, or, while the server as a whole has, counted one.
  bool allowed(const std::string& address, std::int64_t now);
  void count(const std::string& address, std::int64_t now);

 private:
  struct Window {
    std::int64_t start = 0;
    int count = 0;
  };
  static Window& current(Window& window, std::int64_t now, std::int64_t length);

  const Rule rule_;
  std::mutex mutex_;
  std::map<std::string, Window> addresses_;
  Window overall_;
};

// The address bounds of the actions that check a secret (wrong ones counted) and of the code
// requests (codes sent counted): `perAddress` in 15 minutes and in an hour, past ten times that a
// minute for all addresses the flood rule above. A request from a known device of the account it
// names (it holds its device key) is neither stopped nor counted: other people's traffic never
// stops the owner's own devices.
class SignInGate final {
 public:
  explicit SignInGate(int perAddress);
  // Whether the bounds concern the action at all.
  static bool concerns(const std::string& action);
  // The answer that refuses the request before its action runs; nullopt to run it.
  std::optional<Json> refusal(const std::string& action, const std::string& address, bool knownDevice, std::int64_t now);
  // The action answered with `code`: a wrong secret or a code sent is counted for the address.
  void answered(const std::string& action, int code, const std::string& address, bool knownDevice, std::int64_t now);

 private:
  static bool checksSecret(const std::string& action);
  AttemptLimits secrets_;
  AttemptLimits codes_;
};

}  // namespace cfserver
