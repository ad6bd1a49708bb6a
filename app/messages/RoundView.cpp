#include "app/messages/RoundView.h"

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"

void RoundView::drawRect(const CGRect& rect) {
  UIView::drawRect(rect);
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  // Always an 8-point dot at the top left, whatever the view's size.
  CGContextSetFillColorWithColor(context, UIColor::colorWithRed(1, 0, 0, 1));
  CGContextFillEllipseInRect(context, CGRectMake(0, 0, 8, 8));
}
