/*
 * Runs a callback from the main run loop, once or repeatedly. The factories all end in
 * scheduledWeak, which sets the first date and arms the timer; onDue then re-arms a repeating one
 * before calling back. A callback that returns false invalidates its timer.
 */
#include "platform/foundation/NSTimer.h"

#include <algorithm>

#include <nlohmann/json.hpp>

// A repeating timer gets at least 0.0001 seconds, so its date moves forward on each round.
NSTimer::NSTimer(double interval, bool repeats)
    : interval_(repeats ? std::max(interval, 0.0001) : std::max(interval, 0.0)), repeats_(repeats) {}

NSTimer::~NSTimer() { handle_.cancel(); }

std::shared_ptr<NSTimer> NSTimer::scheduledTimer(double interval, bool repeats, Block block) {
  return scheduledTimer(interval, repeats, std::move(block), Value());
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimer(double interval, bool repeats, Block block,
                                                 const Value& userInfo) {
  return scheduledWeak(
      interval, repeats,
      [block = std::move(block)](NSTimer& timer) {
        if (block) block(timer);
        return true;
      },
      userInfo);
}

std::shared_ptr<NSTimer> NSTimer::scheduledWeak(double interval, bool repeats, Callback callback,
                                                const Value& userInfo) {
  auto timer = std::make_shared<NSTimer>(interval, repeats);
  timer->callback_ = std::move(callback);
  timer->userInfo_ = std::make_unique<Value>(userInfo);
  timer->fireDate_ = Clock::current().now() + Clock::seconds(timer->interval_);
  timer->arm();
  return timer;
}

void NSTimer::arm() {
  // The scheduled task holds the timer: a valid timer lives as long as the run loop wants it.
  auto self = shared_from_this();
  handle_ = RunLoop::schedule(fireDate_, [self] { self->onDue(); });
}

void NSTimer::onDue() {
  if (!valid_) return;
  if (repeats_) {
    // Counts from the planned date, not from now, so delays do not add up: due at 10.0 and run at
    // 10.3 with interval 1, it is next due at 11.0. Arming before the callback lets the callback
    // cancel or move that next firing.
    fireDate_ += Clock::seconds(interval_);
    arm();
  } else {
    valid_ = false;
  }
  // The callback may drop the last other reference to this timer.
  auto keep = shared_from_this();
  if (!callback_(*this)) invalidate();
  // The callback is released only after it has returned, together with what it captured.
  if (!valid_) callback_ = nullptr;
}

void NSTimer::fire() {
  // A manual firing leaves a repeating timer's schedule alone but uses up a one-shot one.
  if (!valid_) return;
  auto keep = shared_from_this();
  if (!callback_(*this)) {
    invalidate();
    return;
  }
  if (!repeats_) invalidate();
}

void NSTimer::invalidate() {
  valid_ = false;
  handle_.cancel();
}

void NSTimer::setFireDate(Clock::time_point date) {
  // A one-shot timer is already invalid inside its due callback, so it cannot be revived from
  // there.
  if (!valid_) return;
  handle_.cancel();
  fireDate_ = date;
  arm();
}

const Value& NSTimer::userInfo() const {
  static const Value null;
  return userInfo_ ? *userInfo_ : null;
}
