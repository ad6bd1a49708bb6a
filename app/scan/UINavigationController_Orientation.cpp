#include "app/scan/UINavigationController_Orientation.h"

#include "platform/uikit/UINavigationController.h"

namespace UINavigationController_Orientation {

bool shouldAutorotate(const UINavigationController& navigation) {
  (void)navigation;
  return true;
}

unsigned supportedInterfaceOrientations(const UINavigationController& navigation) {
  // An empty mask would leave no orientation at all.
  if (auto top = navigation.topViewController()) return top->supportedInterfaceOrientations();
  return navigation.UIViewController::supportedInterfaceOrientations();
}

}  // namespace UINavigationController_Orientation
