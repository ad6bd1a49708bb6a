#include "platform/uikit/UIAlertKeys.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

UIAlertKeys* UIAlertKeys::shown(std::shared_ptr<UIView>* view) {
  // Alerts lie straight on a window: in the alert window, or as the view of a presented alert controller.
  const auto windows = UIApplication::sharedApplication().windows();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    if ((*window)->isHidden()) continue;
    const auto subviews = (*window)->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
      if ((*it)->isHidden()) continue;
      auto* keys = dynamic_cast<UIAlertKeys*>(it->get());
      if (!keys) keys = dynamic_cast<UIAlertKeys*>((*it)->nextResponder().get());
      if (!keys) continue;
      if (view) *view = *it;
      return keys;
    }
  }
  return nullptr;
}
