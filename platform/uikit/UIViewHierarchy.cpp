/*
 * Edits the view tree and runs its layout passes. A parent owns its children through subviews_,
 * and a child points back weakly through superview_; the two must agree, because erasing a child
 * relies on finding it in its superview's list. Moves call the will-callbacks while the old links
 * stand and the did-callbacks once the new ones do. setNeedsLayout marks a view and, inside a
 * window, has a pass posted for the root, where layoutIfNeeded works downwards.
 */
#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIView.h"

namespace {
std::ptrdiff_t indexOf(const std::vector<std::shared_ptr<UIView>>& list, const UIView* view) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == view) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}
}  // namespace

const UIView* UIView::rootView() const {
  const UIView* v = this;
  while (auto up = v->superview_.lock()) v = up.get();
  return v;
}

std::shared_ptr<UIWindow> UIView::window() const {
  const UIView* root = rootView();
  UIWindow* window = const_cast<UIView*>(root)->asWindow();
  if (!window) return nullptr;
  auto owner = const_cast<UIView*>(root)->weak_from_this().lock();
  if (!owner) return nullptr;
  // The aliasing constructor shares the root's ownership while pointing at its window object.
  return std::shared_ptr<UIWindow>(owner, window);
}

bool UIView::isDescendantOfView(const UIView* view) const {
  if (!view) return false;
  for (const UIView* v = this; v; v = v->superview_.lock().get()) {
    if (v == view) return true;
  }
  return false;
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubviewAt(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) { insertSubviewAt(view, index); }

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
  const auto at = indexOf(subviews_, sibling.get());
  if (at < 0) {
    addSubview(view);
    return;
  }
  // Moving a view within the same list shifts the sibling's index; compute it after the removal.
  if (view && view->superview_.lock().get() == this && indexOf(subviews_, view.get()) < at) {
    // In [view, sibling, x] the sibling is at 1 and falls to 0 once view is taken out, so 1 is the
    // place just above it.
    insertSubviewAt(view, static_cast<std::size_t>(at));
  } else {
    insertSubviewAt(view, static_cast<std::size_t>(at) + 1);
  }
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
  const auto at = indexOf(subviews_, sibling.get());
  if (at < 0) {
    insertSubviewAt(view, 0);
    return;
  }
  if (view && view->superview_.lock().get() == this && indexOf(subviews_, view.get()) < at) {
    insertSubviewAt(view, static_cast<std::size_t>(at) - 1);
  } else {
    insertSubviewAt(view, static_cast<std::size_t>(at));
  }
}

void UIView::insertSubviewAt(const std::shared_ptr<UIView>& view, std::size_t index) {
  // Inserting an ancestor would close the tree into a cycle.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  if (view->superview_.lock().get() == this) {
    // Reordering within the same superview: no hierarchy callbacks.
    const auto from = indexOf(subviews_, view.get());
    // The argument may be a reference into subviews_ itself, so a copy must outlive the erase.
    std::shared_ptr<UIView> keep = view;
    subviews_.erase(subviews_.begin() + from);
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    CALayer::displayDidChange();
    return;
  }
  std::shared_ptr<UIView> keep = view;
  std::shared_ptr<UIWindow> oldWindow = view->window();
  std::shared_ptr<UIWindow> newWindow = window();
  const bool windowChanges = oldWindow != newWindow;

  keep->willMoveToSuperview(this);
  if (windowChanges) {
    if (!newWindow) keep->resignFirstResponderInSubtree();
    keep->notifyWillMoveToWindow(newWindow.get());
  }
  // The superview is read again here, since the callbacks above may have changed it.
  if (auto old = keep->superview_.lock()) {
    old->willRemoveSubview(keep.get());
    auto& list = old->subviews_;
    list.erase(list.begin() + indexOf(list, keep.get()));
    old->setNeedsLayout();
  }
  // Clamped after the callbacks, which may have shortened the list; an index past the end means
  // the front.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = shared();
  if (windowChanges) keep->notifyDidMoveToWindow(newWindow != nullptr);
  keep->didMoveToSuperview();
  didAddSubview(keep.get());
  keep->setNeedsLayout();
  setNeedsLayout();
}

void UIView::removeFromSuperview() {
  auto parent = superview_.lock();
  if (!parent) return;
  // The parent's list may hold the last reference, and the erase would then destroy this view
  // midway.
  std::shared_ptr<UIView> keep = shared();
  const bool leavesWindow = window() != nullptr;
  willMoveToSuperview(nullptr);
  if (leavesWindow) {
    resignFirstResponderInSubtree();
    notifyWillMoveToWindow(nullptr);
  }
  parent->willRemoveSubview(this);
  auto& list = parent->subviews_;
  const auto at = indexOf(list, this);
  if (at >= 0) list.erase(list.begin() + at);
  // Cleared before the did-callbacks, so that a superview looked up in them is already gone.
  superview_.reset();
  if (leavesWindow) notifyDidMoveToWindow(false);
  didMoveToSuperview();
  parent->setNeedsLayout();
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
  const auto at = indexOf(subviews_, view.get());
  if (at < 0) return;
  // With b brought to the front, [a, b, c, d] becomes [a, c, d, b]; the others keep their order.
  std::rotate(subviews_.begin() + at, subviews_.begin() + at + 1, subviews_.end());
  CALayer::displayDidChange();
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
  const auto at = indexOf(subviews_, view.get());
  if (at < 0) return;
  std::rotate(subviews_.begin(), subviews_.begin() + at, subviews_.begin() + at + 1);
  CALayer::displayDidChange();
}

void UIView::exchangeSubviewAtIndex(std::size_t index1, std::size_t index2) {
  if (index1 >= subviews_.size() || index2 >= subviews_.size()) return;
  std::swap(subviews_[index1], subviews_[index2]);
  CALayer::displayDidChange();
}

void UIView::notifyWillMoveToWindow(UIWindow* newWindow) {
  willMoveToWindow(newWindow);
  if (auto delegate = viewDelegate_.lock()) delegate->viewWillMoveToWindow(newWindow);
  for (auto& sub : std::vector<std::shared_ptr<UIView>>(subviews_)) sub->notifyWillMoveToWindow(newWindow);
}

void UIView::notifyDidMoveToWindow(bool enteredWindow) {
  if (enteredWindow) {
    applyAppearanceOnce();
    // A request made outside a window set the flag but posted nothing, so it is posted now.
    if (needsLayout_) scheduleLayoutPass();
  }
  didMoveToWindow();
  if (auto delegate = viewDelegate_.lock()) delegate->viewDidMoveToWindow();
  for (auto& sub : std::vector<std::shared_ptr<UIView>>(subviews_)) sub->notifyDidMoveToWindow(enteredWindow);
}

void UIView::setNeedsLayout() {
  needsLayout_ = true;
  CALayer::displayDidChange();
  scheduleLayoutPass();
}

void UIView::scheduleLayoutPass() {
  if (!window()) return;
  UIView* root = const_cast<UIView*>(rootView());
  // The flag sits on the root, so many requests in one tree share one posted pass.
  if (root->layoutPassScheduled_) return;
  root->layoutPassScheduled_ = true;
  std::weak_ptr<UIView> weakRoot = root->shared();
  RunLoop::post([weakRoot] {
    if (auto strong = weakRoot.lock()) {
      // Cleared before the layout, so that a request made during it can post another pass.
      strong->layoutPassScheduled_ = false;
      strong->layoutIfNeeded();
    }
  });
}

void UIView::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared first, so a setNeedsLayout call inside layoutSubviews survives for the next pass.
    needsLayout_ = false;
    auto delegate = viewDelegate_.lock();
    if (delegate) delegate->viewWillLayoutSubviews();
    layoutSubviews();
    if (delegate) delegate->viewDidLayoutSubviews();
  }
  // Children come after their parent, whose layout may have resized them, and are visited even
  // when this view needed nothing.
  for (auto& sub : std::vector<std::shared_ptr<UIView>>(subviews_)) sub->layoutIfNeeded();
}
