#include "app/settings/VTGestureUnlockViewController.h"

#include <atomic>

namespace {
std::atomic<bool> IsGestureLockShowing{false};
}  // namespace

bool VTGestureUnlockViewController::isGestureLockShowing() { return IsGestureLockShowing.load(); }

void VTGestureUnlockViewController::setIsGestureLockShowing(bool showing) { IsGestureLockShowing.store(showing); }
