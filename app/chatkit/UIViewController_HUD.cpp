/*
 * Keeps at most one progress overlay per controller in a process-wide map, and shows short text
 * hints on a window. showHudInView takes down what HUD finds, builds the new overlay and records
 * it through setHUD, and hideHud looks it up the same way. Hints never enter the map, so hideHud
 * cannot reach them. The map has no lock, so all calls belong on one thread.
 */
#include "app/chatkit/UIViewController_HUD.h"

#include <map>

#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The map's key is a bare address that a later controller may be given again, so the weak pointer
// tells whether the entry's own controller still lives.
struct Held {
  std::weak_ptr<const UIResponder> controller;
  std::shared_ptr<ProgressHUD> hud;
};

// The overlay each controller holds, keyed by the controller; entries of controllers that have
// gone are dropped on the next change.
std::map<const UIViewController*, Held>& heldHUDs() {
  static std::map<const UIViewController*, Held> held;
  return held;
}

void prune() {
  auto& held = heldHUDs();
  for (auto it = held.begin(); it != held.end();) {
    // erase returns the following iterator, which keeps the walk valid after a removal.
    it = it->second.controller.expired() ? held.erase(it) : std::next(it);
  }
}

std::shared_ptr<UIWindow> hintWindow() {
  auto& application = UIApplication::sharedApplication();
  if (auto delegate = application.delegate()) {
    if (auto window = delegate->window()) return window;
  }
  return application.keyWindow();
}

}  // namespace

std::shared_ptr<ProgressHUD> UIViewControllerHUD::HUD(const UIViewController& controller) {
  auto& held = heldHUDs();
  const auto it = held.find(&controller);
  if (it == held.end() || it->second.controller.expired()) return nullptr;
  return it->second.hud;
}

void UIViewControllerHUD::setHUD(const UIViewController& controller, std::shared_ptr<ProgressHUD> hud) {
  prune();
  auto& held = heldHUDs();
  if (!hud) {
    held.erase(&controller);
    return;
  }
  held[&controller] = Held{controller.weak_from_this(), std::move(hud)};
}

void UIViewControllerHUD::showHudInView(UIViewController& controller, const std::shared_ptr<UIView>& view,
                                        const std::string& hint) {
  // Returns before touching the held overlay, so a call without a view leaves the current one up.
  if (!view) return;
  // A held overlay would otherwise stay on screen with nothing left to hide it.
  if (auto previous = HUD(controller)) {
    previous->hide(false);
    previous->removeFromSuperview();
  }
  auto hud = ProgressHUD::create(view);
  hud->setLabelText(hint);
  view->addSubview(hud);
  hud->show(true);
  setHUD(controller, hud);
}

void UIViewControllerHUD::hideHud(UIViewController& controller) {
  if (auto hud = HUD(controller)) hud->hide(true);
}

void UIViewControllerHUD::showHint(const std::string& hint) { showHint(hint, 0); }

void UIViewControllerHUD::showHint(const std::string& hint, float yOffset) {
  auto window = hintWindow();
  if (!window) return;
  auto hud = ProgressHUD::showHUDAddedTo(window, true);
  hud->setUserInteractionEnabled(false);
  hud->setMode(ProgressHUDModeText);
  hud->setLabelText(hint);
  hud->setMargin(10);
  // A yOffset of -30 gives 150, one of 20 gives 200.
  hud->setYOffset(180 + yOffset);
  // Nothing here holds on to a hint, so it has to leave the window by itself once hidden.
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(true, 2.0);
}
