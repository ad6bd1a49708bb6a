// Stand-ins for the routing and shake operations the launch and the life cycle call; the routing
// branch brings the real ones, and this file goes when it is merged.
#include "app/shell/AppDelegate.h"

void AppDelegate::setCustomMainPage() {}
void AppDelegate::openLaunchDetail() { isOpenLaunchDetail_ = true; }
void AppDelegate::openBy3dTouch() {
  invoke_by_3dTouch_ = false;
  shortcutType_.clear();
}
void AppDelegate::initCMMotion() {}
void AppDelegate::takeScreenshot(const NSNotification*) {}
