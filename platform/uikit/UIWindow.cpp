/*
 * Shows and hides windows and swaps their root controllers, keeping the appearance callbacks in
 * step. With a root controller and a visible change, waiting transitions are flushed, the new ones
 * begin at once, and their ends are scheduled together with a status bar update, so the calls of
 * two changes don't mix. The shared application object is told of new and hidden windows and holds
 * the key window.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPendingTransitions.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"

namespace {
// Raised before use, so the first window shown gets 1, and 0 means never shown.
unsigned long long gShowCounter = 0;
}  // namespace

std::shared_ptr<UIWindow> UIWindow::create() { return create(UIScreen::mainScreen().bounds()); }

std::shared_ptr<UIWindow> UIWindow::create(const CGRect& frame) { return construct<UIWindow>(frame); }

UIWindow::~UIWindow() = default;

void UIWindow::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  // The qualified call passes by the UIWindow override, so no hide is reported for a window still
  // being set up.
  UIView::setHidden(true);  // windows start hidden, as on the platform
  UIApplication::sharedApplication().addWindow(sharedWindow());
}

void UIWindow::setWindowLevel(UIWindowLevel level) { windowLevel_ = level; }

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication().keyWindow().get() == this; }

void UIWindow::makeKeyWindow() { UIApplication::sharedApplication().setKeyWindow(this); }

void UIWindow::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void UIWindow::attachRootView() {
  if (!rootViewController_) return;
  auto view = rootViewController_->view();
  if (view->superview().get() == this) return;
  view->setFrame(bounds());
  view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  insertSubview(view, 0);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  if (controller == rootViewController_) return;
  UIPendingTransitions::flush();
  const bool visible = !isHidden();
  std::vector<std::shared_ptr<UIViewController>> leaving;
  if (rootViewController_) leaving = rootViewController_->presentationChain();
  if (visible) {
    for (auto& c : leaving) c->beginAppearanceTransition(false, false);
  }
  rootViewController_ = std::move(controller);
  attachRootView();
  if (visible && rootViewController_) rootViewController_->beginAppearanceTransition(true, false);
  for (auto& c : leaving) {
    // Old views go after the new root's view is in place; a view whose superview isn't this window
    // is left alone.
    if (c->view_ && c->view_->superview().get() == this) c->view_->removeFromSuperview();
  }
  if (!visible) return;
  std::weak_ptr<UIViewController> weakRoot = rootViewController_;
  // The leaving controllers are held strongly until their end call, the new root weakly, so a root
  // destroyed meanwhile is skipped.
  UIPendingTransitions::schedule([leaving, weakRoot] {
    for (auto& c : leaving) c->endAppearanceTransition();
    if (auto root = weakRoot.lock()) root->endAppearanceTransition();
    UIApplication::sharedApplication().updateStatusBarAppearance();
  });
}

void UIWindow::setHidden(bool hidden) {
  if (hidden == isHidden()) return;
  // Only a root controller's appearance needs the waiting transitions finished first (the keyboard's
  // window shows in the middle of a transition).
  if (rootViewController_) UIPendingTransitions::flush();
  UIView::setHidden(hidden);
  // Counted at each showing, so a window shown again comes after the others of its level.
  if (!hidden) orderShown_ = ++gShowCounter;
  if (!rootViewController_) {
    if (hidden) UIApplication::sharedApplication().windowDidHide(this);
    return;
  }
  std::vector<std::shared_ptr<UIViewController>> chain = rootViewController_->presentationChain();
  if (!hidden) {
    attachRootView();
    for (auto& c : chain) c->beginAppearanceTransition(true, false);
  } else {
    for (auto& c : chain) c->beginAppearanceTransition(false, false);
    UIApplication::sharedApplication().windowDidHide(this);
  }
  // The captured chain ends the same controllers that began, even if the presentation has changed
  // since.
  UIPendingTransitions::schedule([chain] {
    for (auto& c : chain) c->endAppearanceTransition();
    UIApplication::sharedApplication().updateStatusBarAppearance();
  });
}

void UIWindow::layoutSubviews() {
  if (!rootViewController_) return;
  for (auto& c : rootViewController_->presentationChain()) {
    // A presented controller's view may have another superview; just the window's direct subviews
    // are fitted.
    if (c->view_ && c->view_->superview().get() == this) c->view_->setFrame(bounds());
  }
}
