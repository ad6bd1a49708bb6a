#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ValueFwd.h"

// A one-shot or repeating timer on the main run loop. The run loop keeps a valid timer alive; a
// timer with a target holds it weakly and invalidates itself once the target has gone.
class NSTimer final : public std::enable_shared_from_this<NSTimer> {
 public:
  using Block = std::function<void(NSTimer&)>;

  static std::shared_ptr<NSTimer> scheduledTimer(double interval, bool repeats, Block block);
  static std::shared_ptr<NSTimer> scheduledTimer(double interval, bool repeats, Block block, const Value& userInfo);

  // A timer whose method runs on `target` while it lives.
  template <class T>
  static std::shared_ptr<NSTimer> scheduledTimer(double interval, const std::shared_ptr<T>& target,
                                                 void (T::*selector)(NSTimer&), const Value& userInfo,
                                                 bool repeats) {
    std::weak_ptr<T> weak = target;
    return scheduledWeak(
        interval, repeats,
        [weak, selector](NSTimer& timer) {
          if (auto strong = weak.lock()) {
            ((*strong).*selector)(timer);
            return true;
          }
          return false;
        },
        userInfo);
  }

  ~NSTimer();

  void fire();
  void invalidate();
  bool isValid() const { return valid_; }
  bool repeats() const { return repeats_; }
  double timeInterval() const { return interval_; }
  Clock::time_point fireDate() const { return fireDate_; }
  // Moves the next firing; a repeating timer goes on from there.
  void setFireDate(Clock::time_point date);
  const Value& userInfo() const;

  NSTimer(double interval, bool repeats);

 private:
  using Callback = std::function<bool(NSTimer&)>;  // false: the target is gone
  static std::shared_ptr<NSTimer> scheduledWeak(double interval, bool repeats, Callback callback,
                                                const Value& userInfo);
  void arm();
  void onDue();

  double interval_;
  bool repeats_;
  bool valid_ = true;
  Callback callback_;
  std::unique_ptr<Value> userInfo_;
  Clock::time_point fireDate_;
  RunLoop::TimerHandle handle_;
};
