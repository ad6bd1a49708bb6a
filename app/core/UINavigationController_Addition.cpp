/*
 * Wraps the navigation controller's own pop call, fixing its animated argument to true for
 * callers.
 */
#include "app/core/UINavigationController_Addition.h"

#include "platform/uikit/UINavigationController.h"

namespace UINavigationController_Addition {

void popViewControllerWithAnimation(UINavigationController& navigation) { navigation.popViewControllerAnimated(true); }

}  // namespace UINavigationController_Addition
