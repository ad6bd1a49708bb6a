#pragma once

#include <functional>

// Decides, after launch and on return from the background, whether the gesture lock must cover the
// application before the shell goes on. Lives for the process. Main thread.
class VTPlatformAPIHandler final {
 public:
  static VTPlatformAPIHandler& sharedInstance();

  // YES when the lock is on screen after the call: the caller waits, and `completion` runs once
  // after the unlock, only when this call put the lock up. NO: the caller goes on at once and
  // `completion` never runs.
  bool syncGestureLockViewOnEnter(std::function<void()> completion);

  VTPlatformAPIHandler(const VTPlatformAPIHandler&) = delete;
  VTPlatformAPIHandler& operator=(const VTPlatformAPIHandler&) = delete;

 private:
  VTPlatformAPIHandler() = default;
};
