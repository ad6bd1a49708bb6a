/*
 * Moves gesture recognizers between views: a view's list holds the recognizer, whose view_ points
 * back, so adding one here first takes it off its former view.
 */
#include <algorithm>

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  if (!recognizer) return;
  auto owner = recognizer->view();
  if (owner.get() == this) return;
  if (owner) owner->removeGestureRecognizer(recognizer);
  recognizer->view_ = std::static_pointer_cast<UIView>(shared_from_this());
  gestureRecognizers_.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  if (!recognizer) return;
  auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
  if (it == gestureRecognizers_.end()) return;
  auto keep = *it;  // the recogniser may be ours alone
  gestureRecognizers_.erase(it);
  // The reset runs while view_ still names this view; the link is cleared last.
  keep->resetNow();
  keep->view_.reset();
}

bool UIView::gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
