/*
 * Draws a dimmed frame around a scan window and runs a thin line down it. The line is a subview
 * that create adds hidden; starting the animation shows it and sets a repeating timer whose ticks
 * call step, and stopping ends the timer and hides it. The mask and corner marks come from
 * drawRect, so moving the line needs no repaint of them.
 */
#include "app/scan/LBXScanView.h"

#include "platform/foundation/NSTimer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImageView.h"

namespace {
constexpr double kLineStep = 0.02;  // 50 points a second
constexpr CGFloat kLineHeight = 2;
}  // namespace

std::shared_ptr<LBXScanView> LBXScanView::create(const CGRect& frame, const LBXScanViewStyle& style,
                                                 const CGRect& window) {
  auto view = construct<LBXScanView>(frame);
  view->style_ = style;
  view->window_ = window;
  view->setBackgroundColor(UIColor::clearColor());
  // Touches pass through to the views beneath the overlay.
  view->setUserInteractionEnabled(false);
  view->line_ = UIImageView::create(CGRectMake(window.origin.x, window.origin.y, window.size.width, kLineHeight));
  view->line_->setImage(style.animationImage);
  view->line_->setHidden(true);
  view->addSubview(view->line_);
  return view;
}

LBXScanView::~LBXScanView() { stopScanAnimation(); }

void LBXScanView::startScanAnimation() {
  // A second start keeps the running timer, and a style other than 0 leaves the line hidden.
  if (timer_ || style_.anmiationStyle != 0) return;
  line_->setHidden(false);
  auto self = std::static_pointer_cast<LBXScanView>(shared());
  std::weak_ptr<LBXScanView> weak = self;
  // The view owns the timer, so a strong pointer in the block would form a cycle and the
  // destructor would not run.
  timer_ = NSTimer::scheduledTimer(kLineStep, true, [weak](NSTimer&) {
    if (auto view = weak.lock()) view->step();
  });
}

void LBXScanView::stopScanAnimation() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  // The line keeps its position, so the next start goes on from there.
  if (line_) line_->setHidden(true);
}

void LBXScanView::step() {
  CGRect frame = line_->frame();
  // For a window from 100 to 300 the limit is 298: the line is shown at 298, and the next step,
  // 299, goes back to 100.
  frame.origin.y += 1;
  // Back to the top once the line reaches the bottom of the window.
  if (frame.origin.y > CGRectGetMaxY(window_) - kLineHeight) frame.origin.y = window_.origin.y;
  line_->setFrame(frame);
}

void LBXScanView::drawRect(const CGRect& rect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  const CGRect w = window_;
  // Dim around the window only, so the picture shows through it.
  CGContextSetRGBFillColor(context, 0, 0, 0, 0.5);
  CGContextFillRect(context, CGRectMake(0, 0, rect.size.width, w.origin.y));
  CGContextFillRect(context, CGRectMake(0, CGRectGetMaxY(w), rect.size.width, rect.size.height - CGRectGetMaxY(w)));
  // The side bars are only as high as the window, since overlapping half-transparent fills would
  // come out darker.
  CGContextFillRect(context, CGRectMake(0, w.origin.y, w.origin.x, w.size.height));
  CGContextFillRect(context, CGRectMake(CGRectGetMaxX(w), w.origin.y, rect.size.width - CGRectGetMaxX(w), w.size.height));
  if (style_.isNeedShowRetangle) {
    CGContextSetRGBStrokeColor(context, 1, 1, 1, 1);
    CGContextSetLineWidth(context, 1);
    CGContextStrokeRect(context, w);
  }
  // Corner marks on the inside of the window.
  const CGFloat line = style_.photoframeLineW;
  // A stroke is centred on its path, so moving it in by half its width keeps its outer edge on the
  // window's edge: a width of 4 gives an inset of 2.
  const CGFloat inset = line / 2;
  const CGFloat aw = style_.photoframeAngleW;
  const CGFloat ah = style_.photoframeAngleH;
  CGFloat r = 0, g = 0, b = 0, a = 1;
  style_.colorAngle.getRed(&r, &g, &b, &a);
  CGContextSetRGBStrokeColor(context, r, g, b, a);
  CGContextSetLineWidth(context, line);
  const CGFloat left = w.origin.x + inset, right = CGRectGetMaxX(w) - inset;
  const CGFloat top = w.origin.y + inset, bottom = CGRectGetMaxY(w) - inset;
  // Each row runs arm end, corner, arm end, so the two arms join at the corner as one line.
  const CGPoint corners[4][3] = {
      {{left, top + ah}, {left, top}, {left + aw, top}},
      {{right - aw, top}, {right, top}, {right, top + ah}},
      {{left, bottom - ah}, {left, bottom}, {left + aw, bottom}},
      {{right - aw, bottom}, {right, bottom}, {right, bottom - ah}},
  };
  for (const auto& corner : corners) {
    CGContextMoveToPoint(context, corner[0].x, corner[0].y);
    CGContextAddLineToPoint(context, corner[1].x, corner[1].y);
    CGContextAddLineToPoint(context, corner[2].x, corner[2].y);
  }
  CGContextStrokePath(context);
}
