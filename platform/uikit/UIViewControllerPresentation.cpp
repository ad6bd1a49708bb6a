/*
 * Presents and dismisses screens over one another as a chain, in which each presenter owns the
 * next controller through presented_ and is pointed back at weakly. Both operations work on the
 * top-most ancestor of the controller they are called on. They change views and send the
 * will-callbacks at once, then schedule a block that sends the did-callbacks, takes covered or
 * dismissed views out of the window and runs the completion. A presentation that is refused does
 * not run its completion.
 */
#include <cstdio>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPendingTransitions.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

// For a screen in a navigation controller in a tab bar controller this is the tab bar controller.
// sharedController() throws without a shared_ptr owner, so callers check owned() first.
std::shared_ptr<UIViewController> UIViewController::presentationHost() {
  auto host = sharedController();
  while (auto parent = host->parent_.lock()) host = parent;
  return host;
}

std::vector<std::shared_ptr<UIViewController>> UIViewController::presentationChain() {
  std::vector<std::shared_ptr<UIViewController>> chain{sharedController()};
  while (auto next = chain.back()->presented_) chain.push_back(next);
  return chain;
}

namespace {
// The controller as a shared pointer, or null for one not owned by a shared pointer (nothing presents it).
std::shared_ptr<UIViewController> owned(const UIViewController* c) {
  return std::const_pointer_cast<UIViewController>(
      std::static_pointer_cast<const UIViewController>(c->weak_from_this().lock()));
}
}  // namespace

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
  auto self = owned(this);
  return self ? self->presentationHost()->presented_ : presented_;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
  auto self = owned(this);
  return self ? self->presentationHost()->presenting_.lock() : presenting_.lock();
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             Completion completion) {
  if (!controller || !owned(this)) return;
  // Blocks scheduled by earlier calls rewrite the links read below, so the flush comes first.
  UIPendingTransitions::flush();
  auto host = presentationHost();
  if (host->presented_) {
    std::fprintf(stderr, "UIViewController: attempt to present while a presentation is in progress or shown\n");
    return;
  }
  if (controller == host || controller->parent_.lock() || controller->presenting_.lock()) {
    std::fprintf(stderr, "UIViewController: attempt to present a controller that is already shown elsewhere\n");
    return;
  }
  host->presented_ = controller;
  controller->presenting_ = host;
  controller->beingPresented_ = true;

  controller->loadViewIfNeeded();
  // Read before the host starts to disappear, since that makes isVisible() false.
  const bool hostVisible = host->isVisible();
  const bool coversHost = controller->modalPresentationStyle_ == UIModalPresentationFullScreen;
  auto window = host->view_ ? host->view_->window() : nullptr;
  auto view = controller->view();
  view->setFrame(window ? window->bounds() : UIScreen::mainScreen().bounds());
  view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

  host->typingWhenCovered_.reset();
  // Noted before viewWillDisappear runs, as that callback may give up the first responder.
  if (coversHost) host->rememberTypingWhenCovered();
  if (hostVisible && coversHost) host->beginAppearanceTransition(false, animated);
  // Added first, so that the view is already in the window when viewWillAppear runs.
  if (window) window->addSubview(view);
  if (hostVisible) controller->beginAppearanceTransition(true, animated);

  std::weak_ptr<UIViewController> weakHost = host;
  UIPendingTransitions::schedule([weakHost, controller, coversHost, completion = std::move(completion)] {
    if (auto strongHost = weakHost.lock()) {
      // Does nothing for a host that stayed Appeared under an over-full-screen controller.
      strongHost->endAppearanceTransition();
      // Full screen: the presenter's view leaves the window under the presented one.
      if (coversHost && strongHost->presented_ == controller && strongHost->view_ && strongHost->view_->window())
        strongHost->view_->removeFromSuperview();
    }
    controller->endAppearanceTransition();
    // endAppearanceTransition() clears this only if the controller had begun to appear; with a
    // hidden host it had not.
    controller->beingPresented_ = false;
    UIApplication::sharedApplication().updateStatusBarAppearance();
    if (completion) completion();
  });
}

void UIViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  if (!owned(this)) return;
  UIPendingTransitions::flush();
  auto host = presentationHost();
  // With A presenting B and B presenting C, a call on A takes A as presenter and removes B and C.
  // A call on B removes C alone, and so does one on C, which presents nothing and falls back to
  // its presenter B.
  std::shared_ptr<UIViewController> presenter = host->presented_ ? host : host->presenting_.lock();
  if (!presenter || !presenter->presented_) {
    // Nothing to dismiss: the caller still hears back, on a later turn as usual.
    if (completion) UIPendingTransitions::schedule(std::move(completion));
    return;
  }
  auto chain = presenter->presented_->presentationChain();
  auto top = chain.back();
  const bool topVisible = top->isVisible();
  top->beingDismissed_ = true;
  top->beginAppearanceTransition(false, animated);

  // Put the presenter's view back beneath the presented one when it had left the window.
  // Covered controllers of the chain left the window too: anchor on the lowest one still there.
  std::shared_ptr<UIView> anchor;
  for (auto& c : chain) {
    if (c->view_ && c->view_->window()) {
      anchor = c->view_;
      break;
    }
  }
  auto window = anchor ? anchor->window() : nullptr;
  if (window && presenter->view_ && !presenter->view_->window()) {
    auto view = presenter->view_;
    view->setFrame(window->bounds());
    // The window's root goes back beneath everything, overlays included, where it was.
    if (window->rootViewController() == presenter) {
      window->insertSubview(view, 0);
    } else {
      window->insertSubviewBelow(view, anchor);
    }
  }
  // Ignored by a presenter that never disappeared, as under UIModalPresentationOverFullScreen.
  if (topVisible) presenter->beginAppearanceTransition(true, animated);

  std::weak_ptr<UIViewController> weakPresenter = presenter;
  // The captured chain owns these controllers, so cutting the links below cannot destroy one
  // midway.
  UIPendingTransitions::schedule([weakPresenter, chain, completion = std::move(completion)] {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if ((*it)->view_ && (*it)->view_->window()) (*it)->view_->removeFromSuperview();
    }
    // Runs while the links still stand, so viewDidDisappear can still ask for the presenting
    // controller.
    chain.back()->endAppearanceTransition();
    for (auto& c : chain) {
      c->presented_.reset();
      c->presenting_.reset();
      c->beingDismissed_ = false;
    }
    if (auto presenter = weakPresenter.lock()) {
      // Cleared before viewDidAppear, so that callback finds no presentation in the way of a new
      // one.
      presenter->presented_.reset();
      presenter->endAppearanceTransition();
      // Comes after viewDidAppear, so a first responder taken there keeps the keyboard.
      presenter->typeAgainWhenUncovered();
    }
    UIApplication::sharedApplication().updateStatusBarAppearance();
    if (completion) completion();
  });
}

void UIViewController::rememberTypingWhenCovered() {
  typingWhenCovered_.reset();
  if (!view_) return;
  // A first responder that is not a view, or lies outside this screen, leaves nothing remembered.
  auto typing = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
  if (typing && typing->isDescendantOfView(view_.get())) typingWhenCovered_ = typing;
}

void UIViewController::typeAgainWhenUncovered() {
  // Used up at once: a field that fails the checks below is not tried again at a later dismissal.
  auto typing = typingWhenCovered_.lock();
  typingWhenCovered_.reset();
  // Only a field still in this screen, and only when nothing else took the keyboard meanwhile.
  if (typing && typing->window() && view_ && typing->isDescendantOfView(view_.get()) &&
      !UIResponder::currentFirstResponder()) {
    typing->becomeFirstResponder();
  }
}
