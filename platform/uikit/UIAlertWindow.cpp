#include "platform/uikit/UIAlertWindow.h"

#include "platform/uikit/UIWindow.h"

namespace {
std::shared_ptr<UIWindow>& shared() {
  static std::shared_ptr<UIWindow> window;
  return window;
}
}  // namespace

std::shared_ptr<UIWindow> UIAlertWindow::window() { return shared(); }

void UIAlertWindow::present(const std::shared_ptr<UIView>& view) {
  auto& window = shared();
  if (!window) {
    window = UIWindow::create();
    window->setWindowLevel(UIWindowLevelAlert);
  }
  for (auto& waiting : window->subviews()) waiting->setHidden(true);
  view->setFrame(window->bounds());
  view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  window->addSubview(view);
  window->makeKeyAndVisible();
}

void UIAlertWindow::dismiss(const std::shared_ptr<UIView>& view) {
  auto window = shared();
  if (!window || view->superview() != window) return;
  view->removeFromSuperview();
  if (window->subviews().empty()) {
    // Made again for the next alert, so no empty window lingers among the application's.
    window->setHidden(true);
    shared().reset();
    return;
  }
  window->subviews().back()->setHidden(false);
}
