#include "server/Limits.h"

namespace cfserver {

AttemptLimits::Window& AttemptLimits::current(Window& window, std::int64_t now, std::int64_t length) {
  if (now - window.start >= length) window = {now, 0};
  return window;
}

bool AttemptLimits::allowed(const std::string& address, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current(overall_, now, rule_.overallWindowSeconds).count >= rule_.overall) return false;
  const auto it = addresses_.find(address);
  return it == addresses_.end() || current(it->second, now, rule_.addressWindowSeconds).count < rule_.perAddress;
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
