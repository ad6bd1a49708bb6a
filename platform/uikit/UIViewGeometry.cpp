/*
 * Keeps a view's geometry in its layer as position, bounds, anchor point and transform, and turns
 * a frame into those values. A change of bounds size goes through boundsSizeChanged, which resizes
 * the subviews by their autoresizing masks at once and leaves layout for later. Conversion between
 * views multiplies the transformToSuperview matrices up to the root and comes back down through
 * inverted ones. Hit testing uses the same matrices, one level at a time.
 */
#include <algorithm>

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIScreen.h"

CGRect UIView::frame() const { return layer_->frame(); }

void UIView::setFrame(const CGRect& frame) {
  const CGSize oldSize = layer_->bounds_.size;
  const CGRect f = CGRectStandardize(frame);
  const CGAffineTransform& t = layer_->transform_;
  CGSize size = f.size;
  // Only a pure scale can be undone; other transforms keep the size and move the view.
  if (t.b == 0 && t.c == 0 && t.a != 0 && t.d != 0) {
    // With a scale of 2, a frame 100 wide gives bounds 50 wide; the absolute value keeps a
    // mirrored view's size positive.
    size = {f.size.width / std::abs(t.a), f.size.height / std::abs(t.d)};
  } else if (!CGAffineTransformIsIdentity(t)) {
    size = oldSize;
  }
  const CGPoint anchor = layer_->anchorPoint_;
  // Position is where the anchor point lands in the superview: frame {10, 20, 100, 50} with anchor
  // (0.5, 0.5) gives (60, 45).
  layer_->position_ = {f.origin.x + anchor.x * f.size.width, f.origin.y + anchor.y * f.size.height};
  layer_->bounds_.size = size;
  if (size != oldSize) boundsSizeChanged(oldSize);
  CALayer::displayDidChange();
}

CGRect UIView::bounds() const { return layer_->bounds_; }

void UIView::setBounds(const CGRect& bounds) {
  const CGSize oldSize = layer_->bounds_.size;
  layer_->bounds_ = bounds;
  if (bounds.size != oldSize) boundsSizeChanged(oldSize);
  CALayer::displayDidChange();
}

CGPoint UIView::center() const { return layer_->position_; }
void UIView::setCenter(const CGPoint& center) {
  layer_->position_ = center;
  CALayer::displayDidChange();
}
CGAffineTransform UIView::transform() const { return layer_->transform_; }
void UIView::setTransform(const CGAffineTransform& transform) {
  layer_->transform_ = transform;
  CALayer::displayDidChange();
}

void UIView::boundsSizeChanged(const CGSize& oldSize) {
  if (autoresizesSubviews_) {
    // The new size must already be in the layer, as the subviews read it back from their parent.
    // The copy keeps the loop valid if resizing changes subviews_.
    for (auto& sub : std::vector<std::shared_ptr<UIView>>(subviews_)) sub->resizeWithOldSuperviewSize(oldSize);
  }
  setNeedsLayout();
}

namespace {
// Springs and struts along one axis: the change is shared by the flexible parts in proportion
// to their current lengths (equally when they are all zero).
void distribute(CGFloat delta, bool flexLead, bool flexSize, bool flexTrail, CGFloat& lead, CGFloat& size,
                CGFloat trail) {
  if (delta == 0 || !(flexLead || flexSize || flexTrail)) return;
  const CGFloat total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
  const int count = int(flexLead) + int(flexSize) + int(flexTrail);
  auto share = [&](bool flexible, CGFloat length) -> CGFloat {
    if (!flexible) return 0;
    // Delta 100 over lead 20, size 60 and trail 20, all flexible, adds 20 to lead and 60 to size;
    // the last 20 is left for the trailing margin. A view that overhangs its superview can make
    // total negative, which also takes the equal split.
    return total > 0 ? delta * length / total : delta / count;
  };
  const CGFloat leadShare = share(flexLead, lead);
  const CGFloat sizeShare = share(flexSize, size);
  lead += leadShare;
  size = std::max<CGFloat>(0, size + sizeShare);
}
}  // namespace

void UIView::resizeWithOldSuperviewSize(const CGSize& oldSize) {
  const unsigned m = autoresizingMask_;
  if (m == UIViewAutoresizingNone) return;
  auto parent = superview_.lock();
  if (!parent) return;
  const CGSize newSize = parent->bounds().size;
  CGRect f = frame();
  // The frame still fits the old superview, so the trailing margins come from oldSize. When a
  // superview grows from 300 to 400 around a view at x 10 and 280 wide, right is 10; flexible
  // width alone makes the view 380 wide.
  const CGFloat right = oldSize.width - f.origin.x - f.size.width;
  const CGFloat bottom = oldSize.height - f.origin.y - f.size.height;
  distribute(newSize.width - oldSize.width, m & UIViewAutoresizingFlexibleLeftMargin,
             m & UIViewAutoresizingFlexibleWidth, m & UIViewAutoresizingFlexibleRightMargin, f.origin.x,
             f.size.width, right);
  distribute(newSize.height - oldSize.height, m & UIViewAutoresizingFlexibleTopMargin,
             m & UIViewAutoresizingFlexibleHeight, m & UIViewAutoresizingFlexibleBottomMargin, f.origin.y,
             f.size.height, bottom);
  setFrame(f);
}

CGAffineTransform UIView::transformToSuperview() const {
  const CGRect b = layer_->bounds_;
  const CGPoint anchor = layer_->anchorPoint_;
  const CGPoint pivot{b.origin.x + anchor.x * b.size.width, b.origin.y + anchor.y * b.size.height};
  // The anchor goes to the origin, the transform acts about it, then it moves to position. With
  // bounds 100 by 50, a centred anchor, no transform and position (60, 45), point (0, 0) becomes
  // (-50, -25), then (10, 20).
  CGAffineTransform m = CGAffineTransformMakeTranslation(-pivot.x, -pivot.y);
  m = CGAffineTransformConcat(m, layer_->transform_);
  return CGAffineTransformConcat(m, CGAffineTransformMakeTranslation(layer_->position_.x, layer_->position_.y));
}

CGAffineTransform UIView::transformToRoot() const {
  CGAffineTransform m = CGAffineTransformIdentity;
  for (const UIView* v = this;;) {
    auto up = v->superview_.lock();
    if (!up) break;
    // The child's step applies first, then the parent's. The root's own placement is left out, so
    // a root gets the identity.
    m = CGAffineTransformConcat(m, v->transformToSuperview());
    v = up.get();
  }
  return m;
}

CGPoint UIView::convertPointToView(const CGPoint& point, const UIView* view) const {
  const UIView* fromRoot = rootView();
  const UIView* to = view ? view : fromRoot;
  const UIView* toRoot = to->rootView();
  CGAffineTransform m = transformToRoot();
  if (fromRoot != toRoot) {
    // Between two trees, pass through the roots' frames (screen coordinates for windows).
    m = CGAffineTransformConcat(m, fromRoot->transformToSuperview());
    m = CGAffineTransformConcat(m, CGAffineTransformInvert(toRoot->transformToSuperview()));
  }
  // Down from the root is the inverse of the way up: between views at x 10 and x 30 in one root, x
  // 5 becomes 15, then -15.
  m = CGAffineTransformConcat(m, CGAffineTransformInvert(to->transformToRoot()));
  return CGPointApplyAffineTransform(point, m);
}

CGPoint UIView::convertPointFromView(const CGPoint& point, const UIView* view) const {
  const UIView* source = view ? view : rootView();
  return source->convertPointToView(point, this);
}

CGRect UIView::convertRectToView(const CGRect& rect, const UIView* view) const {
  const CGRect r = CGRectStandardize(rect);
  const CGPoint corners[4] = {r.origin,
                              {r.origin.x + r.size.width, r.origin.y},
                              {r.origin.x, r.origin.y + r.size.height},
                              {r.origin.x + r.size.width, r.origin.y + r.size.height}};
  CGFloat x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < 4; ++i) {
    const CGPoint p = convertPointToView(corners[i], view);
    // Starting from the first corner keeps the initial zeros from being counted as part of the
    // box.
    if (i == 0) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
    }
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect UIView::convertRectFromView(const CGRect& rect, const UIView* view) const {
  const UIView* source = view ? view : rootView();
  return source->convertRectToView(rect, this);
}

bool UIView::pointInside(const CGPoint& point, const UIEvent*) const {
  return CGRectContainsPoint(layer_->bounds_, point);
}

std::shared_ptr<UIView> UIView::hitTest(const CGPoint& point, const UIEvent* event) {
  // These tests drop the whole subtree, and so does a point outside the bounds: a subview gets no
  // hits where it overhangs its parent.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  if (!pointInside(point, event)) return nullptr;
  // Front to back: the last subview (highest z position) first.
  const auto ordered = subviewsInDrawingOrder();
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    const CGPoint local = CGPointApplyAffineTransform(point, CGAffineTransformInvert((*it)->transformToSuperview()));
    if (auto hit = (*it)->hitTest(local, event)) return hit;
  }
  return shared();
}

std::vector<std::shared_ptr<UIView>> UIView::subviewsInDrawingOrder() const {
  std::vector<std::shared_ptr<UIView>> ordered(subviews_);
  // Equal z positions keep their order in subviews_. The renderer and hitTest share this order, so
  // the view drawn last is asked first.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a->layer_->zPosition() < b->layer_->zPosition(); });
  return ordered;
}

UIEdgeInsets UIView::safeAreaInsets() const {
  if (!window()) return UIEdgeInsetsZero;
  const UIScreen& screen = UIScreen::mainScreen();
  const UIEdgeInsets safe = screen.safeAreaInsets();
  const CGRect inWindow = convertRectToView(bounds(), nullptr);
  const CGFloat height = screen.bounds().size.height;
  UIEdgeInsets insets;
  // The inset is how far the view reaches into the strip: with safe.top 44, a view starting at y
  // 20 gets 24, at y 60 gets 0, and at y -10 stops at 44.
  insets.top = std::clamp<CGFloat>(safe.top - CGRectGetMinY(inWindow), 0, safe.top);
  insets.bottom = std::clamp<CGFloat>(CGRectGetMaxY(inWindow) - (height - safe.bottom), 0, safe.bottom);
  return insets;
}
