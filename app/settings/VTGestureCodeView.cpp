/*
 * Turns touches on a nine-dot pad into a text code and draws the stroke. Touch events go through
 * track, which finds a dot with hitItem and appends it to the path with addPathWithIndex. Lifting
 * the finger calls setDone, which builds the code and calls the delegate synchronously. From then
 * on touches are ignored until reset empties the pad, so the owner must see to that reset,
 * directly or through setWarning.
 */
#include "app/settings/VTGestureCodeView.h"

#include <cmath>

#include "app/settings/VTGestureCodeViewDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITouch.h"

namespace {
// How long a wrong stroke stays on the pad.
constexpr double kWarningSeconds = 0.4;
// A dot lying this close to the straight way from the last dot to the finger is passed through.
constexpr float kPassThroughLimit = 1.02F;
}  // namespace

// Centres come from the dot size at creation, so a later setCheckItemSize changes squares but not
// spacing. With side 65 in a 280-point pad the columns lie at 32.5, 140 and 247.5.
void VTGestureCodeView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  const CGRect area = bounds();
  const CGFloat side = checkItemSize_;
  if (3 * side > area.size.width || area.size.height < 3 * side) return;  // every centre stays (0, 0)
  const CGFloat half = side / 2;
  const CGFloat columns[3] = {CGRectGetMinX(area) + half, CGRectGetMidX(area), CGRectGetMaxX(area) - half};
  const CGFloat rows[3] = {CGRectGetMinY(area) + half, CGRectGetMidY(area), CGRectGetMaxY(area) - half};
  for (int i = 0; i < kDots; ++i) itemLocations_[i] = {columns[i % 3], rows[i / 3]};
}

CGRect VTGestureCodeView::squareRect(const CGPoint& center, CGFloat side) {
  return {{center.x - side / 2, center.y - side / 2}, {side, side}};
}

float VTGestureCodeView::distance(const CGPoint& a, const CGPoint& b) {
  const float dx = static_cast<float>(a.x - b.x);
  const float dy = static_cast<float>(a.y - b.y);
  return std::sqrt(dx * dx + dy * dy);
}

void VTGestureCodeView::setWarning(bool warning) {
  if (warning == warning_) return;
  warning_ = warning;
  setNeedsDisplay();
  if (!warning) return;
  // The block holds the view strongly, so the view outlives its owner until the reset has run.
  auto self = std::static_pointer_cast<VTGestureCodeView>(shared());
  DispatchQueue::main().after(kWarningSeconds, [self] { self->reset(); });
}

// The code is stored before the delegate is told, and nothing runs after that call, so the
// delegate may call reset from inside it. Visiting dots 0, 1, 2 and 5 gives "0125".
void VTGestureCodeView::setDone(bool done) {
  if (done == done_) return;
  done_ = done;
  if (!done) {
    code_.reset();
    return;
  }
  std::string code;
  for (int index : pathIndex_) {
    if (index >= 0) code += static_cast<char>('0' + index);
  }
  code_ = code;
  if (auto receiver = delegate()) receiver->gestureCodeViewDidFinishStroke(*this);
}

// Clears warning_ directly rather than through setWarning; setDone(false) drops the code without
// calling the delegate.
void VTGestureCodeView::reset() {
  status_.fill(-1);
  pathIndex_.fill(-1);
  warning_ = false;
  setDone(false);
  setNeedsDisplay();
}

// Slots fill from the front without gaps, so the last visited dot is at pathCount() - 1.
int VTGestureCodeView::pathCount() const {
  int count = 0;
  for (int index : pathIndex_) count += index >= 0 ? 1 : 0;
  return count;
}

int VTGestureCodeView::hitItem(const CGPoint& point) const {
  // A background picture narrower than the dot size also narrows the touch square, so hits match
  // what is drawn.
  CGFloat side = checkItemSize_;
  if (itemBackgroundImage_ && itemBackgroundImage_->size().width < side)
    side = itemBackgroundImage_->size().width;
  for (int i = 0; i < kDots; ++i) {
    if (CGRectContainsPoint(squareRect(itemLocations_[i], side), point)) return i;
  }
  // No direct hit: look for an unvisited dot the finger skipped, by comparing the detour through
  // it with the straight way. From (0, 0) to (200, 0), a dot at (100, 10) gives about 201 / 200 =
  // 1.005 and is taken; one at (100, 25) gives about 1.03 and is not.
  const int count = pathCount();
  if (count < 1 || count >= kDots) return -1;
  const CGPoint last = itemLocations_[pathIndex_[count - 1]];
  const float span = distance(point, last);
  for (int k = 0; k < kDots; ++k) {
    if (status_[k] != -1) continue;
    const float ratio = (distance(itemLocations_[k], last) + distance(itemLocations_[k], point)) / span;
    if (ratio > 1.0F && ratio < kPassThroughLimit) return k;
  }
  return -1;
}

// Ignores -1 (no hit) and visited dots, which keeps the path free of duplicates and within its
// nine slots.
void VTGestureCodeView::addPathWithIndex(int index) {
  if (index < 0 || index >= kDots || status_[index] != -1) return;
  for (int& slot : pathIndex_) {
    if (slot != -1) continue;
    slot = index;
    status_[index] = 0;
    return;
  }
}

void VTGestureCodeView::track(const UITouchSet& touches) {
  if (done_ || touches.empty()) return;
  currentPoint_ = touches.front()->locationInView(this);
  addPathWithIndex(hitItem(currentPoint_));
  setNeedsDisplay();
}

void VTGestureCodeView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesBegan(touches, event);
  track(touches);
}

void VTGestureCodeView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesMoved(touches, event);
  track(touches);
}

void VTGestureCodeView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesEnded(touches, event);
  if (done_) return;
  // The lifting point counts too, so a dot reached only at the end still joins the code. A touch
  // that met no dot leaves the pad unfinished and the delegate uncalled.
  track(touches);
  if (pathCount() > 0) setDone(true);
}

// The path stays: the next touch goes on with it.
void VTGestureCodeView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesCancelled(touches, event);
}

CGFloat VTGestureCodeView::pictureSide(const std::shared_ptr<UIImage>& image) const {
  return std::min(checkItemSize_, image->size().width);
}

// Every render starts from what lies beneath, so there is nothing left over to clear first.
void VTGestureCodeView::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  const int count = pathCount();
  if (count > 0) {
    CGContextSaveGState(ctx);
    CGContextSetLineWidth(ctx, strokeLineWidth_);
    CGContextSetStrokeColorWithColor(ctx, warning_ ? warningColor_ : strokeColor_);
    CGContextSetLineJoin(ctx, kCGLineJoinRound);
    CGContextSetLineCap(ctx, kCGLineCapRound);
    CGContextBeginPath(ctx);
    const CGPoint first = itemLocations_[pathIndex_[0]];
    CGContextMoveToPoint(ctx, first.x, first.y);
    for (int i = 1; i < count; ++i) {
      const CGPoint next = itemLocations_[pathIndex_[i]];
      CGContextAddLineToPoint(ctx, next.x, next.y);
    }
    // The loose end to the finger is drawn only while the stroke is open; a finished one ends at
    // its last dot.
    if (!done_) CGContextAddLineToPoint(ctx, currentPoint_.x, currentPoint_.y);
    CGContextStrokePath(ctx);
    CGContextRestoreGState(ctx);
  }
  // Pictures come after the line and so cover it at the dots. A null picture is skipped.
  auto draw = [this](const std::shared_ptr<UIImage>& image, int dot) {
    if (image) image->drawInRect(squareRect(itemLocations_[dot], pictureSide(image)));
  };
  for (int dot = 0; dot < kDots; ++dot) {
    draw(itemBackgroundImage_, dot);
    if (status_[dot] == -1) {
      draw(uncheckImage_, dot);
    } else {
      draw(warning_ ? warningImage_ : checkImage_, dot);
    }
  }
}
