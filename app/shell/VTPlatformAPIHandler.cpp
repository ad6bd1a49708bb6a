/*
 * Puts the gesture lock over the application when a gesture code is set, its screen status is on
 * and a user is signed in, and tells the caller by the return value whether to wait for the
 * unlock.
 */
#include "app/shell/VTPlatformAPIHandler.h"

#include <utility>

#include "app/core/VTSessionManager.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureUnlockViewController.h"

VTPlatformAPIHandler& VTPlatformAPIHandler::sharedInstance() {
  static VTPlatformAPIHandler handler;
  return handler;
}

bool VTPlatformAPIHandler::syncGestureLockViewOnEnter(std::function<void()> completion) {
  // The lock already up keeps its own completion.
  if (VTGestureUnlockViewController::isGestureLockShowing()) return true;
  if (VTGestureCode::has_gestureCode() && VTGestureCode::get_screenStatus() &&
      VTSessionManager::sharedInstance().isLogined()) {
    VTGestureUnlockViewController::showGestureUnlockViewWithEnterBlock(std::move(completion));
    return true;
  }
  return false;
}
