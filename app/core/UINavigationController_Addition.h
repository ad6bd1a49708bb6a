#pragma once

class UINavigationController;

// The category UINavigationController(Addition).
namespace UINavigationController_Addition {

// Pops the top screen, animated (every supported system tells the screen itself).
void popViewControllerWithAnimation(UINavigationController& navigation);

}  // namespace UINavigationController_Addition
