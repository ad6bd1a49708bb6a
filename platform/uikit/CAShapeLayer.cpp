/*
 * Draws the layer's path with cairo, the fill first and the stroke over it, and restores the
 * context's state afterwards.
 */
#include "platform/uikit/CAShapeLayer.h"

#include <cairo.h>

#include "platform/uikit/CairoSupport.h"

void CAShapeLayer::drawInContext(CGContextRef ctx) {
  if (!ctx || path_.isEmpty()) return;
  cairo_save(ctx);
  if (!fillColor_.isClear()) {
    path_.addToContext(ctx);
    cairo_set_fill_rule(ctx, path_.usesEvenOddFillRule() ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_support::setSource(ctx, fillColor_);
    cairo_fill(ctx);
  }
  if (!strokeColor_.isClear() && lineWidth_ > 0) {
    // `cairo_fill` has used up the path, so the stroke adds it again.
    path_.addToContext(ctx);
    cairo_set_line_width(ctx, lineWidth_);
    cairo_support::setSource(ctx, strokeColor_);
    cairo_stroke(ctx);
  }
  cairo_restore(ctx);
}
