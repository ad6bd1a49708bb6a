/*
 * Paints a dimmed layer with a clear scan window and moves a line down that window. The first
 * layout creates the line and starts a repeating timer that calls show; later layouts leave both
 * alone. The line takes its place and width from the transparent area once, so the area has to be
 * set before that first layout.
 */
#include "app/scan/QRView.h"

#include "app/core/Utility.h"
#include "platform/foundation/NSTimer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"

CGRect QRUtil::screenBounds() { return UIScreen::mainScreen().bounds(); }

int QRUtil::videoOrientationFromCurrentDeviceOrientation() {
  const int orientation = static_cast<int>(UIApplication::sharedApplication().statusBarOrientation());
  // The status bar values 1 to 4 pass unchanged; others, such as 0 for unknown, become 1,
  // portrait.
  return orientation >= 1 && orientation <= 4 ? orientation : 1;
}

QRView::~QRView() { stopAnimation(); }

void QRView::setTransparentArea(const CGSize& size) {
  transparentArea_ = size;
  setNeedsDisplay();
}

CGRect QRView::windowRect() const {
  const CGSize screen = Utility::screenBounds().size;
  // Centred across the screen at a fixed top: a 375-point screen and a 220-point area give x =
  // 187.5 - 110 = 77.5.
  return CGRectMake(screen.width / 2 - transparentArea_.width / 2, kWindowTop, transparentArea_.width,
                    transparentArea_.height);
}

void QRView::layoutSubviews() {
  UIView::layoutSubviews();
  if (!qrLine_) {
    initQRLine();
    auto self = std::static_pointer_cast<QRView>(shared());
    std::weak_ptr<QRView> weak = self;
    timer_ = NSTimer::scheduledTimer(kQrLineanimateDuration, true, [weak](NSTimer&) {
      if (auto view = weak.lock()) view->show();
    });
    // Places the line at once instead of after the first tick.
    show();
  }
}

void QRView::initQRLine() {
  const CGRect window = windowRect();
  qrLine_ = UIImageView::create(CGRectMake(window.origin.x, kWindowTop, window.size.width, 2));
  if (auto line = UIImage::imageNamed("QRCodeScanline")) qrLine_->setImage(line->stretchableImageWithLeftCapWidth(100, 1));
  addSubview(qrLine_);
  qrLineY_ = kWindowTop;
}

void QRView::show() {
  CGRect frame = qrLine_->frame();
  frame.origin.y = qrLineY_;
  qrLine_->setFrame(frame);
  // The position is drawn before it advances. With a height of 200 the line is last shown 197
  // points below the top, then restarts 1 point below it.
  if (qrLineY_ > kWindowTop + transparentArea_.height - 4) qrLineY_ = kWindowTop;
  qrLineY_ += 1;
}

void QRView::stopAnimation() {
  if (timer_) timer_->invalidate();
  // The line view stays, so a later layout does not start the timer again.
  timer_.reset();
}

void QRView::drawRect(const CGRect& rect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  const CGRect window = windowRect();
  CGContextSetRGBFillColor(context, 40 / 255.0, 40 / 255.0, 40 / 255.0, 0.5);
  CGContextFillRect(context, rect);
  // Erases the dimming inside the window, so it has to follow the fill and precede the outlines.
  CGContextClearRect(context, window);
  CGContextStrokeRect(context, window);
  CGContextSetRGBStrokeColor(context, 215 / 255.0, 215 / 255.0, 215 / 255.0, 1);
  CGContextSetLineWidth(context, 0.8);
  CGContextStrokeRect(context, window);
  // Corner marks 0.7 points inside the edges; all eight arms are one path.
  CGContextSetLineWidth(context, 2);
  CGContextSetRGBStrokeColor(context, 34 / 255.0, 154 / 255.0, 1, 1);
  // A stroke 2 points wide centred here reaches from 0.3 outside the window's edge to 1.7 inside.
  const CGFloat left = window.origin.x + 0.7, top = window.origin.y + 0.7;
  const CGFloat right = CGRectGetMaxX(window) - 0.7, bottom = CGRectGetMaxY(window) - 0.7;
  const CGPoint arms[8][2] = {
      {{left, top}, {left + 15, top}},           {{left, top}, {left, top + 15}},
      {{left, bottom}, {left, bottom - 15}},     {{left, bottom}, {left + 15, bottom}},
      {{right, top}, {right - 15, top}},         {{right, top}, {right, top + 15}},
      {{right, bottom}, {right - 15.7, bottom}}, {{right, bottom}, {right, bottom - 15.7}},
  };
  for (const auto& arm : arms) {
    CGContextMoveToPoint(context, arm[0].x, arm[0].y);
    CGContextAddLineToPoint(context, arm[1].x, arm[1].y);
  }
  CGContextStrokePath(context);
}
