/*
 * Ties a view to its layer, its superview and the responder chain. Hidden state, alpha, background
 * and clipping are kept in the layer, so their accessors only forward. Tint is looked up through
 * the superviews and a new one is announced downwards, while responder lookup goes upwards, with
 * the view's controller ahead of its superview.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>

namespace {
CGFloat gDefaultScale = 2;
}  // namespace

std::shared_ptr<UIView> UIView::create(const CGRect& frame) { return construct<UIView>(frame); }

UIView::UIView() : layer_(std::make_shared<CALayer>()) { layer_->view_ = this; }

UIView::~UIView() {
  // The layer is shared and may outlive the view, so its plain pointer back is cleared.
  layer_->view_ = nullptr;
  for (auto& sub : subviews_) sub->superview_.reset();
}

void UIView::initWithFrame(const CGRect& frame) { setFrame(frame); }

CGFloat UIView::defaultScale() { return gDefaultScale; }
void UIView::setDefaultScale(CGFloat scale) {
  // Zero and negative scales are ignored and the previous value stays.
  if (scale > 0) gDefaultScale = scale;
}

bool UIView::isHidden() const { return layer_->isHidden(); }

void UIView::setHidden(bool hidden) {
  // As on the platform, hiding a first responder leaves it first responder (the keyboard stays).
  layer_->setHidden(hidden);
}

CGFloat UIView::alpha() const { return layer_->opacity(); }
void UIView::setAlpha(CGFloat alpha) { layer_->setOpacity(alpha); }
UIColor UIView::backgroundColor() const { return layer_->backgroundColor(); }
void UIView::setBackgroundColor(const UIColor& color) { layer_->setBackgroundColor(color); }
bool UIView::clipsToBounds() const { return layer_->masksToBounds(); }
void UIView::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

UIColor UIView::tintColor() const {
  for (const UIView* v = this; v; v = v->superview_.lock().get()) {
    if (v->hasTintColor_) return v->tintColor_;
  }
  return UIColor::systemBlueColor();
}

void UIView::setTintColor(const UIColor& color) {
  hasTintColor_ = true;
  tintColor_ = color;
  CALayer::displayDidChange();
  std::vector<UIView*> pending{this};
  while (!pending.empty()) {
    UIView* v = pending.back();
    pending.pop_back();
    v->tintColorDidChange();
    for (auto& sub : v->subviews_) {
      // A subview with its own tint shields its whole subtree: the colour there does not change,
      // so nothing below it is told.
      if (!sub->hasTintColor_) pending.push_back(sub.get());
    }
  }
}

std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
  // Tags start at 0, so looking for 0 finds this view itself unless its tag was changed.
  if (tag_ == tag) return shared();
  for (auto& sub : subviews_) {
    if (auto found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
  if (auto delegate = viewDelegate_.lock()) {
    if (auto responder = delegate->responderForView()) return responder;
  }
  return superview_.lock();
}

bool UIView::becomeFirstResponder() {
  if (!window()) return false;
  return UIResponder::becomeFirstResponder();
}

void UIView::resignFirstResponderInSubtree() {
  auto current = UIResponder::currentFirstResponder();
  auto* view = dynamic_cast<UIView*>(current.get());
  // The cast gives null when there is no first responder or it is not a view; one outside this
  // subtree is left alone.
  if (view && (view == this || view->isDescendantOfView(this))) {
    // Losing the window forces the resignation, as the platform does.
    view->resignFirstResponder();
  }
}

CGSize UIView::sizeThatFits(const CGSize&) const { return bounds().size; }

void UIView::sizeToFit() {
  // The size comes from the subclass's override; the base version returns the bounds size.
  const CGSize fitted = sizeThatFits(bounds().size);
  CGRect f = frame();
  f.size = fitted;
  setFrame(f);
}
