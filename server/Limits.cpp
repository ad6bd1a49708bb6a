/*
 * Decides from recent counts whether a sign-in or code request may run. refusal() is asked before
 * the action and only reads the counts, while answered() adds to them afterwards, once the outcome
 * is known. The counts live in memory, so a restart clears them.
 */
#include "server/Limits.h"

namespace cfserver {

// The caller holds the mutex. A window starts at the first use after the old one ended, not on a
// clock boundary: with start 1000 and length 60, time 1059 still counts in it and 1060 opens a new
// one at zero.
AttemptLimits::Window& AttemptLimits::current(Window& window, std::int64_t now, std::int64_t length) {
  if (now - window.start >= length) window = {now, 0};
  return window;
}

bool AttemptLimits::allowed(const std::string& address, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = addresses_.find(address);
  const int fromAddress = it == addresses_.end() ? 0 : current(it->second, now, rule_.addressWindowSeconds).count;
  // Past the overall rate only the addresses already counted are stopped: an address with none is
  // never refused for what others did.
  const bool flood = current(overall_, now, rule_.overallWindowSeconds).count >= rule_.overall;
  // With perAddress 30, an address holding 5 events passes normally but is stopped during a flood.
  return fromAddress < (flood ? 1 : rule_.perAddress);
}

void AttemptLimits::count(const std::string& address, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++current(overall_, now, rule_.overallWindowSeconds).count;
  // Windows that ended say nothing any more; dropped so many addresses cannot grow the map for good.
  if (addresses_.size() > 100000) {
    for (auto it = addresses_.begin(); it != addresses_.end();) {
      it = now - it->second.start >= rule_.addressWindowSeconds ? addresses_.erase(it) : std::next(it);
    }
  }
  // A new address gets an entry with start 0, which current() resets to begin now.
  ++current(addresses_[address], now, rule_.addressWindowSeconds).count;
}

SignInGate::SignInGate(int perAddress)
    : secrets_(AttemptLimits::Rule{perAddress, 15 * 60, perAddress * 10, 60}),
      codes_(AttemptLimits::Rule{perAddress, 60 * 60, perAddress * 10, 60}) {}

bool SignInGate::checksSecret(const std::string& action) {
  return action == "login" || action == "verify-password" || action == "verify-captcha" || action == "bind-phone";
}

bool SignInGate::concerns(const std::string& action) { return checksSecret(action) || action == "get-captcha"; }

std::optional<Json> SignInGate::refusal(const std::string& action, const std::string& address, bool knownDevice,
                                        std::int64_t now) {
  if (knownDevice) return std::nullopt;
  if (checksSecret(action) && !secrets_.allowed(address, now)) return answer(-4, "尝试次数过多，请稍后再试");
  if (action == "get-captcha" && !codes_.allowed(address, now)) return answer(-1, "验证码获取过于频繁，请稍后再试");
  return std::nullopt;
}

void SignInGate::answered(const std::string& action, int code, const std::string& address, bool knownDevice,
                          std::int64_t now) {
  if (knownDevice) return;
  // Other codes, success included, leave the count alone and do not clear it.
  if (checksSecret(action) && (code == -2 || code == -4 || code == -6)) secrets_.count(address, now);
  if (action == "get-captcha" && code == 1) codes_.count(address, now);
}

}  // namespace cfserver
