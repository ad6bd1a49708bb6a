#include "platform/uikit/UIAlertWindow.h"

#include <algorithm>

#include "platform/uikit/UIWindow.h"

namespace {
std::shared_ptr<UIWindow>& shared() {
  static std::shared_ptr<UIWindow> window;
  return window;
}

// The alerts on the window, oldest first; anything else on it (a toast laid on the key window) is
// not one and is neither hidden nor brought back.
std::vector<std::weak_ptr<UIView>>& alerts() {
  static std::vector<std::weak_ptr<UIView>> list;
  return list;
}
}  // namespace

std::shared_ptr<UIWindow> UIAlertWindow::window() { return shared(); }

void UIAlertWindow::present(const std::shared_ptr<UIView>& view) {
  auto& window = shared();
  if (!window) {
    window = UIWindow::create();
    window->setWindowLevel(UIWindowLevelAlert);
  }
  for (const auto& waiting : alerts()) {
    if (auto shown = waiting.lock()) shown->setHidden(true);
  }
  alerts().push_back(view);
  view->setFrame(window->bounds());
  view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  window->addSubview(view);
  window->makeKeyAndVisible();
}

void UIAlertWindow::dismiss(const std::shared_ptr<UIView>& view) {
  auto window = shared();
  if (!window || view->superview() != window) return;
  view->removeFromSuperview();
  auto& list = alerts();
  std::erase_if(list, [&](const std::weak_ptr<UIView>& alert) {
    auto shown = alert.lock();
    return !shown || shown == view || shown->superview() != window;
  });
  if (list.empty()) {
    // What was laid on it goes with it; made again for the next alert, so no empty window lingers
    // among the application's.
    for (const auto& left : std::vector<std::shared_ptr<UIView>>(window->subviews())) left->removeFromSuperview();
    window->setHidden(true);
    shared().reset();
    return;
  }
  list.back().lock()->setHidden(false);
}
