#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Delegates held weakly; one entry per object, so adding it twice calls it once. A delegate that
// has gone is dropped at the next call.
template <typename Delegate>
class IMDelegateList final {
 public:
  void add(const std::weak_ptr<Delegate>& delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (delegate.expired()) return;
    for (const auto& d : delegates_) {
      if (same(d, delegate)) return;
    }
    delegates_.push_back(delegate);
  }

  void remove(const std::weak_ptr<Delegate>& delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegates_.erase(std::remove_if(delegates_.begin(), delegates_.end(),
                                    [&](const std::weak_ptr<Delegate>& d) { return same(d, delegate) || d.expired(); }),
                     delegates_.end());
  }

  // Calls every live delegate; the list may change during the calls.
  void forEach(const std::function<void(Delegate&)>& call) {
    std::vector<std::shared_ptr<Delegate>> live;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delegates_.erase(std::remove_if(delegates_.begin(), delegates_.end(),
                                      [](const std::weak_ptr<Delegate>& d) { return d.expired(); }),
                       delegates_.end());
      for (const auto& d : delegates_) {
        if (auto strong = d.lock()) live.push_back(std::move(strong));
      }
    }
    for (const auto& d : live) {
      if (contains(d)) call(*d);
    }
  }

 private:
  static bool same(const std::weak_ptr<Delegate>& a, const std::weak_ptr<Delegate>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  }
  bool contains(const std::shared_ptr<Delegate>& d) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::weak_ptr<Delegate> w = d;
    return std::any_of(delegates_.begin(), delegates_.end(), [&](const auto& e) { return same(e, w); });
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<Delegate>> delegates_;
};
