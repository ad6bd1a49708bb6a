/*
 * Converts the finger's stored root positions into a view's coordinates on request; with a null
 * view, the root itself or no root, the point comes back unchanged.
 */
#include "platform/uikit/UITouch.h"

#include "platform/uikit/UIView.h"

std::shared_ptr<UIWindow> UITouch::window() const { return root_ ? root_->window() : nullptr; }

CGPoint UITouch::convert(const CGPoint& rootPoint, const UIView* view) const {
  if (!view || !root_ || view == root_.get()) return rootPoint;
  return view->convertPointFromView(rootPoint, root_.get());
}

CGPoint UITouch::locationInView(const UIView* view) const { return convert(location_, view); }

CGPoint UITouch::previousLocationInView(const UIView* view) const { return convert(previousLocation_, view); }
