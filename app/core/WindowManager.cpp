/*
 * Gathers the application's windows, adds the alert window if needed, and searches each view tree
 * depth first, cancelling the sheets and alerts it meets.
 */
#include "app/core/WindowManager.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIAlertWindow.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

void WindowManager::closeModalView() {
  std::vector<std::shared_ptr<UIWindow>> windows = UIApplication::sharedApplication().windows();
  // Alerts and action sheets live in the alert window, which need not be among the listed ones.
  if (auto alerts = UIAlertWindow::window();
      alerts && std::find(windows.begin(), windows.end(), alerts) == windows.end()) {
    windows.push_back(alerts);
  }
  for (const auto& window : windows) {
    const auto subviews = window->subviews();  // closing changes the list
    for (const auto& view : subviews) dismissActionSheetAndAletrtViewInView(*view);
  }
}

void WindowManager::dismissActionSheetAndAletrtViewInView(UIView& view) {
  // The search ends at a sheet or alert; its own subviews are not visited.
  if (auto* sheet = dynamic_cast<UIActionSheet*>(&view)) {
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    return;
  }
  if (auto* alert = dynamic_cast<UIAlertView*>(&view)) {
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    return;
  }
  // Reached only for other views. The loop runs over a copy, as a dismissal further down may
  // change the list.
  const auto subviews = view.subviews();
  for (const auto& sub : subviews) dismissActionSheetAndAletrtViewInView(*sub);
}
