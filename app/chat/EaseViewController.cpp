/*
 * Closes the keyboard when the user taps the screen's view. viewDidLoad installs one tap
 * recognizer, its action calls EaseEndEditingInView, and the setter attaches or detaches that same
 * recognizer.
 */
#include "app/chat/EaseViewController.h"

#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIView.h"

void EaseEndEditingInView(const std::shared_ptr<UIView>& view) {
  if (!view) return;
  auto responder = UIResponder::currentFirstResponder();
  // The first responder need not be a view; the cast then gives null and nothing is resigned, as
  // when there is no responder.
  auto* inView = dynamic_cast<UIView*>(responder.get());
  if (inView && (inView == view.get() || inView->isDescendantOfView(view.get()))) responder->resignFirstResponder();
}

void EaseViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  setEdgesForExtendedLayout(UIRectEdgeNone);
  auto me = std::static_pointer_cast<EaseViewController>(sharedController());
  tapRecognizer_ = UITapGestureRecognizer::create(me, &EaseViewController::tapViewAction);
  view()->addGestureRecognizer(tapRecognizer_);
  endEditingWhenTap_ = true;
}

void EaseViewController::setEndEditingWhenTap(bool endEditingWhenTap) {
  // Returning on an equal value keeps the recognizer from being added or removed twice.
  if (endEditingWhenTap == endEditingWhenTap_) return;
  endEditingWhenTap_ = endEditingWhenTap;
  // Before loading there is nothing to attach, and viewDidLoad sets the flag to true, so turn this
  // off after the view has loaded.
  if (!tapRecognizer_ || !isViewLoaded()) return;
  if (endEditingWhenTap) {
    view()->addGestureRecognizer(tapRecognizer_);
  } else {
    view()->removeGestureRecognizer(tapRecognizer_);
  }
}

void EaseViewController::tapViewAction(UITapGestureRecognizer& recognizer) {
  if (recognizer.state() == UIGestureRecognizerStateEnded) EaseEndEditingInView(view());
}
