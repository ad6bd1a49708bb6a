/*
 * Keeps a layer's geometry, its drawing properties and its place in the layer tree. The frame is
 * not stored but worked out from bounds, position, anchor point and transform. For a layer owned
 * by a view, the geometry setters except the anchor point's pass the change to the view; otherwise
 * they store it and call `displayDidChange`. A parent shares ownership of its sublayers, which
 * point back to it with a plain pointer.
 */
#include "platform/uikit/CALayer.h"

#include <algorithm>

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewRenderer.h"

std::shared_ptr<CALayer> CALayer::create() { return std::make_shared<CALayer>(); }

CALayer::~CALayer() {
  // A sublayer can outlive its parent if it is held elsewhere, and its back pointer would then
  // dangle.
  for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

CGRect CALayer::frame() const {
  // Places the bounds' size around the anchor point at the origin, so the transform acts about
  // that point. With size 100 x 50, a centred anchor, scale 2 and position (200, 100), the frame
  // is (100, 50, 200, 100).
  const CGRect local{{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height}, bounds_.size};
  return CGRectOffset(CGRectApplyAffineTransform(local, transform_), position_.x, position_.y);
}

void CALayer::setFrame(const CGRect& frame) {
  if (view_) {
    view_->setFrame(frame);
    return;
  }
  const CGRect f = CGRectStandardize(frame);
  CGSize size = f.size;
  // Only a pure scale can be undone; other transforms keep the bounds and move the layer.
  if (transform_.b == 0 && transform_.c == 0 && transform_.a != 0 && transform_.d != 0) {
    // Inverts what `frame` does: a frame 200 wide at scale 2 needs bounds 100 wide.
    size = {f.size.width / std::abs(transform_.a), f.size.height / std::abs(transform_.d)};
  } else if (!CGAffineTransformIsIdentity(transform_)) {
    size = bounds_.size;
  }
  bounds_.size = size;
  // Uses the frame's size, not the bounds', because the position is in the superlayer's
  // coordinates.
  position_ = {f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height};
  displayDidChange();
}

CGRect CALayer::bounds() const { return bounds_; }

void CALayer::setBounds(const CGRect& bounds) {
  if (view_) {
    view_->setBounds(bounds);
    return;
  }
  bounds_ = bounds;
  displayDidChange();
}

CGPoint CALayer::position() const { return position_; }

void CALayer::setPosition(const CGPoint& position) {
  if (view_) {
    view_->setCenter(position);
    return;
  }
  position_ = position;
  displayDidChange();
}

void CALayer::setAnchorPoint(const CGPoint& anchorPoint) {
  // The position stays, so the frame moves: at width 100 and position x 50, changing the anchor's
  // x from 0.5 to 0 moves the frame's left edge from 0 to 50.
  anchorPoint_ = anchorPoint;
  displayDidChange();
}

void CALayer::setAffineTransform(const CGAffineTransform& transform) {
  if (view_) {
    view_->setTransform(transform);
    return;
  }
  transform_ = transform;
  displayDidChange();
}

UIColor CALayer::backgroundColor() const { return backgroundColor_; }
void CALayer::setBackgroundColor(const UIColor& color) {
  backgroundColor_ = color;
  displayDidChange();
}
double CALayer::opacity() const { return opacity_; }
void CALayer::setOpacity(double opacity) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  displayDidChange();
}
bool CALayer::isHidden() const { return hidden_; }
void CALayer::setHidden(bool hidden) {
  hidden_ = hidden;
  displayDidChange();
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) { insertSublayer(layer, sublayers_.size()); }

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index) {
  if (!layer || layer.get() == this || layer->view_) return;
  // Adding an ancestor would close a loop in the tree.
  for (const CALayer* up = this; up; up = up->superlayer_) {
    if (up == layer.get()) return;
  }
  // The argument may refer to an entry of the very list that the removal changes, so a copy keeps
  // the layer alive.
  std::shared_ptr<CALayer> keep = layer;
  keep->removeFromSuperlayer();
  // Clamped after the removal, which may have shortened this same list: re-adding the first of
  // three sublayers passes 3, but only 2 are left.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = this;
  displayDidChange();
}

void CALayer::removeFromSuperlayer() {
  CALayer* parent = superlayer_;
  if (!parent) return;
  superlayer_ = nullptr;
  auto& list = parent->sublayers_;
  // This may release the last reference to the layer, so no member may be used afterwards;
  // `displayDidChange` is static.
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }),
             list.end());
  displayDidChange();
}

void CALayer::drawInContext(CGContextRef) {}

void CALayer::renderInContext(CGContextRef ctx) {
  if (!ctx) return;
  if (view_) {
    view_->renderInContext(ctx);
    return;
  }
  UIViewRenderer::renderOwnCoordinates(*this, ctx);
}
