#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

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

}  // namespace cfserver
