/*
 * Implements Core Graphics style drawing calls on a cairo context. Colours, alpha and shadow are
 * kept in a `GraphicsState` reached through `state(ctx)`, while the matrix, line settings, clip
 * and path are set on cairo directly. Path calls build up the context's current path, which a
 * later fill, stroke or clip uses up. A null context makes each call do nothing. `UIRectFill` and
 * the `UIColor` setters act on the current UIKit context.
 */
#include "platform/uikit/CGContext.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

using namespace cairo_support;

void CGContextSaveGState(CGContextRef ctx) {
  if (ctx) saveState(ctx);
}
void CGContextRestoreGState(CGContextRef ctx) {
  if (ctx) restoreState(ctx);
}
void CGContextTranslateCTM(CGContextRef ctx, CGFloat tx, CGFloat ty) {
  if (ctx) cairo_translate(ctx, tx, ty);
}
void CGContextScaleCTM(CGContextRef ctx, CGFloat sx, CGFloat sy) {
  // A zero scale can't be inverted and would put the cairo context into a lasting error state, so
  // it is ignored.
  if (ctx && sx != 0 && sy != 0) cairo_scale(ctx, sx, sy);
}
void CGContextRotateCTM(CGContextRef ctx, CGFloat angle) {
  if (ctx) cairo_rotate(ctx, angle);
}
void CGContextConcatCTM(CGContextRef ctx, const CGAffineTransform& transform) {
  if (!ctx) return;
  cairo_matrix_t m = toMatrix(transform);
  // `cairo_matrix_invert` overwrites its argument, so the test runs on a copy. A matrix without an
  // inverse is dropped, as in the scaling call.
  cairo_matrix_t probe = m;
  if (cairo_matrix_invert(&probe) == CAIRO_STATUS_SUCCESS) cairo_transform(ctx, &m);
}

void CGContextSetFillColorWithColor(CGContextRef ctx, const UIColor& color) {
  if (ctx) state(ctx).fill = color;
}
void CGContextSetStrokeColorWithColor(CGContextRef ctx, const UIColor& color) {
  if (ctx) state(ctx).stroke = color;
}
void CGContextSetRGBFillColor(CGContextRef ctx, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  CGContextSetFillColorWithColor(ctx, UIColor::colorWithRed(r, g, b, a));
}
void CGContextSetRGBStrokeColor(CGContextRef ctx, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  CGContextSetStrokeColorWithColor(ctx, UIColor::colorWithRed(r, g, b, a));
}
void CGContextSetAlpha(CGContextRef ctx, CGFloat alpha) {
  if (ctx) state(ctx).alpha = std::clamp(alpha, 0.0, 1.0);
}
void CGContextSetLineWidth(CGContextRef ctx, CGFloat width) {
  if (ctx) cairo_set_line_width(ctx, std::max<CGFloat>(0, width));
}
void CGContextSetLineCap(CGContextRef ctx, CGLineCap cap) {
  if (!ctx) return;
  cairo_set_line_cap(ctx, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                          : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(CGContextRef ctx, CGLineJoin join) {
  if (!ctx) return;
  cairo_set_line_join(ctx, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                           : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetLineDash(CGContextRef ctx, CGFloat phase, const CGFloat* lengths, std::size_t count) {
  // Null `lengths` gives a count of 0, which turns dashing off and makes lines solid again.
  if (ctx) cairo_set_dash(ctx, lengths, lengths ? static_cast<int>(count) : 0, phase);
}
void CGContextSetShouldAntialias(CGContextRef ctx, bool antialias) {
  if (ctx) cairo_set_antialias(ctx, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
void CGContextSetShadowWithColor(CGContextRef ctx, const CGSize& offset, CGFloat blur, const UIColor& color) {
  if (!ctx) return;
  GraphicsState& gs = state(ctx);
  gs.shadowOffset = offset;
  // Nothing is drawn here; the shadow is kept in the state, with a negative blur taken as 0.
  gs.shadowBlur = std::max<CGFloat>(0, blur);
  gs.shadowColor = color;
}

void CGContextBeginPath(CGContextRef ctx) {
  if (ctx) cairo_new_path(ctx);
}
void CGContextMoveToPoint(CGContextRef ctx, CGFloat x, CGFloat y) {
  if (ctx) cairo_move_to(ctx, x, y);
}
void CGContextAddLineToPoint(CGContextRef ctx, CGFloat x, CGFloat y) {
  if (ctx) cairo_line_to(ctx, x, y);
}
void CGContextAddCurveToPoint(CGContextRef ctx, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x,
                              CGFloat y) {
  if (ctx) cairo_curve_to(ctx, cp1x, cp1y, cp2x, cp2y, x, y);
}
// Cairo has only cubic curves, so each cubic control point is set two thirds of the way from an
// end point to the quadratic one. From (0, 0) with control (30, 60) to (60, 0), they are (20, 40)
// and (40, 40). With no current point, the end point stands in for the start.
void CGContextAddQuadCurveToPoint(CGContextRef ctx, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
  if (!ctx) return;
  double x0 = x, y0 = y;
  if (cairo_has_current_point(ctx)) cairo_get_current_point(ctx, &x0, &y0);
  cairo_curve_to(ctx, x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0), x + 2.0 / 3 * (cpx - x),
                 y + 2.0 / 3 * (cpy - y), x, y);
}
void CGContextAddArc(CGContextRef ctx, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise) {
  if (!ctx) return;
  // Clockwise here means towards smaller angles, which looks counterclockwise on screen when y
  // points down.
  if (clockwise) {
    cairo_arc_negative(ctx, x, y, radius, startAngle, endAngle);
  } else {
    cairo_arc(ctx, x, y, radius, startAngle, endAngle);
  }
}

// Rounds the corner at (x1, y1) with an arc that touches both legs. From (0, 0) with corner (10,
// 0), second point (10, 10) and radius 2, the tangent points are (8, 0) and (10, 2) and the centre
// is (8, 2).
void CGContextAddArcToPoint(CGContextRef ctx, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
  if (!ctx) return;
  double x0 = x1, y0 = y1;
  if (cairo_has_current_point(ctx)) cairo_get_current_point(ctx, &x0, &y0);
  // Unit vectors from the corner (x1, y1) along both legs.
  const double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  const double cross = ax * by - ay * bx;
  // With a leg of no length, legs on one line or no radius there is no arc to fit, so the path
  // just goes to the corner. A missing current point ends here too, as the first leg is then zero.
  if (la == 0 || lb == 0 || radius <= 0 || std::abs(cross) < 1e-12) {
    cairo_line_to(ctx, x1, y1);
    return;
  }
  const double ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
  // Rounding can push the dot product just past 1 or -1, where acos gives NaN.
  const double angle = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0));
  const double tangent = radius / std::tan(angle / 2);
  const double t1x = x1 + ux * tangent, t1y = y1 + uy * tangent;
  const double t2x = x1 + vx * tangent, t2y = y1 + vy * tangent;
  // The centre lies on the bisector, `radius` away from both legs.
  const double bisx = ux + vx, bisy = uy + vy, bl = std::hypot(bisx, bisy);
  const double dist = radius / std::sin(angle / 2);
  const double cx = x1 + bisx / bl * dist, cy = y1 + bisy / bl * dist;
  const double a1 = std::atan2(t1y - cy, t1x - cx), a2 = std::atan2(t2y - cy, t2x - cx);
  cairo_line_to(ctx, t1x, t1y);
  // The sign of the cross product tells which way the corner turns. The wrong arc call would go
  // the long way round the circle. In the example above it is -100, and the arc runs from -90
  // degrees up to 0.
  if (cross < 0) {
    cairo_arc(ctx, cx, cy, radius, a1, a2);
  } else {
    cairo_arc_negative(ctx, cx, cy, radius, a1, a2);
  }
}

void CGContextAddRect(CGContextRef ctx, const CGRect& r) {
  if (ctx) cairo_rectangle(ctx, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void CGContextAddEllipseInRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  const CGRect r = CGRectStandardize(rect);
  // An empty rectangle adds nothing; scaling by its zero side would also break the context.
  if (r.size.width <= 0 || r.size.height <= 0) return;
  // Draws a unit circle under a scaled matrix. Cairo's path isn't part of the saved state, so the
  // ellipse stays after the restore, while a later stroke keeps an even line width.
  cairo_save(ctx);
  cairo_translate(ctx, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
  cairo_scale(ctx, r.size.width / 2, r.size.height / 2);
  // Keeps cairo from joining the previous point to the start of the ellipse with a line.
  cairo_new_sub_path(ctx);
  cairo_arc(ctx, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(ctx);
  cairo_restore(ctx);
}

void CGContextClosePath(CGContextRef ctx) {
  if (ctx) cairo_close_path(ctx);
}
void CGContextFillPath(CGContextRef ctx) {
  if (ctx) fillPath(ctx, false);
}
void CGContextEOFillPath(CGContextRef ctx) {
  if (ctx) fillPath(ctx, true);
}
void CGContextStrokePath(CGContextRef ctx) {
  if (ctx) strokePath(ctx);
}

void CGContextDrawPath(CGContextRef ctx, CGPathDrawingMode mode) {
  if (!ctx) return;
  if (mode == kCGPathStroke) {
    strokePath(ctx);
    return;
  }
  // Filling uses up the path, so a copy is kept for the stroke that may follow.
  cairo_path_t* path = cairo_copy_path(ctx);
  fillPath(ctx, mode == kCGPathEOFill || mode == kCGPathEOFillStroke);
  if (mode == kCGPathFillStroke || mode == kCGPathEOFillStroke) {
    cairo_append_path(ctx, path);
    strokePath(ctx);
  }
  cairo_path_destroy(path);
}

void CGContextClip(CGContextRef ctx) {
  if (!ctx) return;
  // `cairo_clip` follows the context's current fill rule, so it is set each time. The new clip is
  // intersected with the old one and can only widen again by restoring a saved state.
  cairo_set_fill_rule(ctx, CAIRO_FILL_RULE_WINDING);
  cairo_clip(ctx);
}
void CGContextEOClip(CGContextRef ctx) {
  if (!ctx) return;
  cairo_set_fill_rule(ctx, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(ctx);
}

void CGContextFillRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  // Drops any path still being built, so that only the rectangle is painted.
  cairo_new_path(ctx);
  CGContextAddRect(ctx, rect);
  fillPath(ctx, false);
}
void CGContextStrokeRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_new_path(ctx);
  CGContextAddRect(ctx, rect);
  strokePath(ctx);
}
void CGContextFillEllipseInRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_new_path(ctx);
  CGContextAddEllipseInRect(ctx, rect);
  fillPath(ctx, false);
}
void CGContextStrokeEllipseInRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_new_path(ctx);
  CGContextAddEllipseInRect(ctx, rect);
  strokePath(ctx);
}
void CGContextClipToRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_new_path(ctx);
  CGContextAddRect(ctx, rect);
  cairo_clip(ctx);
}
void CGContextClearRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  // Confines the clear operator to this call. The operator makes pixels transparent whatever the
  // source colour, so the fill goes straight to cairo.
  cairo_save(ctx);
  cairo_new_path(ctx);
  cairo_set_operator(ctx, CAIRO_OPERATOR_CLEAR);
  CGContextAddRect(ctx, rect);
  cairo_fill(ctx);
  cairo_restore(ctx);
}

void UIRectFill(const CGRect& rect) { CGContextFillRect(UIGraphicsGetCurrentContext(), rect); }

void UIColor::set() const {
  setFill();
  setStroke();
}
void UIColor::setFill() const { CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), *this); }
void UIColor::setStroke() const { CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), *this); }
