#include "app/messages/RoundView.h"

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"

void RoundView::drawRect(const CGRect& rect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  CGContextSetFillColorWithColor(context, UIColor::redColor());
  CGContextFillEllipseInRect(context, rect);
}
