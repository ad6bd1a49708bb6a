#include "server/Limits.h"

namespace cfserver {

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
  ++current(addresses_[address], now, rule_.addressWindowSeconds).count;
}

}  // namespace cfserver
