#pragma once

class UINavigationController;

// The category UINavigationController(Orientation): every screen stack of the application turns as
// the screen on top of it allows, so a screen's own orientations decide its stack's.
namespace UINavigationController_Orientation {

// Always: whether to turn is left to the supported orientations.
bool shouldAutorotate(const UINavigationController& navigation);
// The top screen's mask; an empty stack keeps the controller's own.
unsigned supportedInterfaceOrientations(const UINavigationController& navigation);

}  // namespace UINavigationController_Orientation
