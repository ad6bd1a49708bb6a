#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitFwd.h"

class ProgressHUD;
class UIViewController;

// The chat screens' overlays: a progress overlay with a text that stays over a view until the
// controller hides it, and short text hints over the application's window that go by themselves.
// Main thread.
namespace UIViewControllerHUD {

// A new progress overlay over `view` with the text, held as the controller's HUD. An overlay held
// before is taken off first, so only the newest one is ever on screen.
void showHudInView(UIViewController& controller, const std::shared_ptr<UIView>& view, const std::string& hint);
// Hides the held overlay (which stays held); nothing without one.
void hideHud(UIViewController& controller);
// A text hint 180 points below the middle of the application's window for 2.0 s; touches pass
// through it.
void showHint(const std::string& hint);
// The same, lower by `yOffset`.
void showHint(const std::string& hint, float yOffset);

std::shared_ptr<ProgressHUD> HUD(const UIViewController& controller);
void setHUD(const UIViewController& controller, std::shared_ptr<ProgressHUD> hud);

}  // namespace UIViewControllerHUD
