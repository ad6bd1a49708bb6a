/*
 * Keeps a list of strokes and paints the background and that list, both on screen and into the
 * exported picture. A stroke opens in touchesBegan, grows in touchesMoved and closes in endStroke,
 * which tells the delegate. Between those calls tracking_ marks the one finger that draws. Each
 * change to the list asks for a redraw, which replays all the strokes.
 */
#include "app/scan/FreehandDrawView.h"

#include "app/scan/FreehandDrawViewDelegate.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITouch.h"

namespace {
CGPoint midPoint(const CGPoint& a, const CGPoint& b) { return CGPointMake((a.x + b.x) / 2, (a.y + b.y) / 2); }
}  // namespace

void FreehandDrawView::loadImage(std::shared_ptr<UIImage> image) {
  background_ = std::move(image);
  strokes_.clear();
  // If this stayed set, endStroke would return on the empty list before releasing the finger, and
  // touchesBegan would refuse the next one.
  tracking_ = nullptr;
  setNeedsDisplay();
}

void FreehandDrawView::undoLatestStep() {
  if (strokes_.empty()) return;
  // A stroke still under the finger is the latest step; the finger draws nothing more.
  if (tracking_) tracking_ = nullptr;
  // With the finger released above, its further moves cannot extend the stroke that is now last.
  strokes_.pop_back();
  setNeedsDisplay();
}

void FreehandDrawView::clear() {
  background_.reset();
  strokes_.clear();
  tracking_ = nullptr;
  setNeedsDisplay();
}

std::shared_ptr<UIImage> FreehandDrawView::image() {
  const CGSize size = bounds().size;
  // Returns before a context is opened, so each begin below keeps its matching end.
  if (size.width <= 0 || size.height <= 0) return nullptr;
  UIGraphicsBeginImageContextWithOptions(size, false, 0);
  drawContent();
  auto picture = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return picture;
}

void FreehandDrawView::drawRect(const CGRect&) { drawContent(); }

void FreehandDrawView::drawContent() const {
  if (background_) background_->drawInRect(bounds());
  for (const Stroke& stroke : strokes_) {
    // The colour is stored with the stroke and the width in its path, so later setter calls leave
    // finished strokes as they are.
    stroke.color.setStroke();
    stroke.path.stroke();
  }
}

bool FreehandDrawView::tracks(const UITouchSet& touches) const {
  if (!tracking_) return false;
  for (const auto& touch : touches) {
    if (touch.get() == tracking_) return true;
  }
  return false;
}

void FreehandDrawView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  if (tracking_ || touches.empty()) return;
  const auto& touch = touches.front();
  tracking_ = touch.get();
  previous_ = touch->locationInView(this);
  Stroke stroke{UIBezierPath::bezierPath(), lineColor_};
  stroke.path.setLineWidth(lineWidth_);
  stroke.path.setLineCapStyle(kCGLineCapRound);
  stroke.path.setLineJoinStyle(kCGLineJoinRound);
  stroke.path.moveToPoint(previous_);
  strokes_.push_back(std::move(stroke));
  setNeedsDisplay();
}

void FreehandDrawView::touchesMoved(const UITouchSet& touches, UIEvent*) {
  if (!tracks(touches) || strokes_.empty()) return;
  const CGPoint point = [&] {
    for (const auto& touch : touches) {
      if (touch.get() == tracking_) return touch->locationInView(this);
    }
    return previous_;
  }();
  // Curves through the midpoints keep a quick stroke round instead of a chain of corners.
  strokes_.back().path.addQuadCurveToPoint(midPoint(previous_, point), previous_);
  // The path stops at the midpoint while this keeps the full position as the next control point:
  // touches at (0,0), (10,0), (10,10) give curves ending at (5,0) and (10,5), the second bent
  // around (10,0).
  previous_ = point;
  setNeedsDisplay();
}

void FreehandDrawView::endStroke(const UITouchSet& touches) {
  if (!tracks(touches) || strokes_.empty()) return;
  tracking_ = nullptr;
  // The rest of the way to where the finger lifted; a tap leaves a dot.
  strokes_.back().path.addLineToPoint(previous_);
  setNeedsDisplay();
  if (auto listener = delegate()) listener->drawViewDidEndDraw(*this);
}

void FreehandDrawView::touchesEnded(const UITouchSet& touches, UIEvent*) {
  // The lift position has to be stored first, because endStroke draws its closing line to
  // previous_.
  for (const auto& touch : touches) {
    if (touch.get() == tracking_) previous_ = touch->locationInView(this);
  }
  endStroke(touches);
}

// The ink the user saw stays: a cancelled stroke ends like a lifted one.
void FreehandDrawView::touchesCancelled(const UITouchSet& touches, UIEvent*) { endStroke(touches); }
