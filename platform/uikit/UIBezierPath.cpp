/*
 * Records a path as a list of elements and replays it into Cairo when it is filled, stroked,
 * clipped or hit-tested. Ovals, arcs and quadratic curves become cubic curves as they are added,
 * so the list holds just moves, lines, cubics and closes. The building methods keep current_ and
 * subpathStart_ in step with the list, because later segments start from them. Drawing and
 * hit-testing share addToContext(), which replaces the context's current path.
 */
#include "platform/uikit/UIBezierPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

UIBezierPath UIBezierPath::bezierPathWithRect(const CGRect& rect) {
  UIBezierPath p;
  // A rectangle with negative width or height is turned into its positive form first, so the
  // corners keep their order.
  const CGRect r = CGRectStandardize(rect);
  p.moveToPoint(r.origin);
  p.addLineToPoint({CGRectGetMaxX(r), r.origin.y});
  p.addLineToPoint({CGRectGetMaxX(r), CGRectGetMaxY(r)});
  p.addLineToPoint({r.origin.x, CGRectGetMaxY(r)});
  p.closePath();
  return p;
}

UIBezierPath UIBezierPath::bezierPathWithOvalInRect(const CGRect& rect) {
  // Four cubic quarter circles, scaled to the rectangle.
  constexpr CGFloat k = 0.5522847498;
  const CGRect r = CGRectStandardize(rect);
  const CGFloat cx = CGRectGetMidX(r), cy = CGRectGetMidY(r), rx = r.size.width / 2, ry = r.size.height / 2;
  UIBezierPath p;
  // Starts at the rightmost point and goes through bottom, left and top. In a 100 by 50 rectangle
  // at the origin, the first curve runs from (100, 25) to (50, 50) with control points near (100,
  // 38.8) and (77.6, 50). The factor k is what addArcWithCenter() computes for a quarter turn.
  p.moveToPoint({cx + rx, cy});
  p.addCurveToPoint({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
  p.addCurveToPoint({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
  p.addCurveToPoint({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
  p.addCurveToPoint({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
  p.closePath();
  return p;
}

UIBezierPath UIBezierPath::bezierPathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius) {
  return bezierPathWithRoundedRect(rect, UIRectCornerAllCorners, {cornerRadius, cornerRadius});
}

UIBezierPath UIBezierPath::bezierPathWithRoundedRect(const CGRect& rect, unsigned corners, const CGSize& radii) {
  const CGRect r = CGRectStandardize(rect);
  // Held to half the shorter side so that neighbouring arcs can't overlap: 30 on a 100 by 40
  // rectangle becomes 20. A negative radius becomes 0, which gives square corners.
  const CGFloat rad = std::max<CGFloat>(0, std::min({radii.width, r.size.width / 2, r.size.height / 2}));
  auto at = [&](unsigned corner) { return (corners & corner) ? rad : 0.0; };
  const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
  const CGFloat tl = at(UIRectCornerTopLeft), tr = at(UIRectCornerTopRight);
  const CGFloat br = at(UIRectCornerBottomRight), bl = at(UIRectCornerBottomLeft);
  UIBezierPath p;
  p.moveToPoint({x0 + tl, y0});
  p.addLineToPoint({x1 - tr, y0});
  // A corner with radius 0 needs no arc, as the two edges already meet there. Otherwise the arc
  // starts where the edge just ended.
  if (tr > 0) p.addArcWithCenter({x1 - tr, y0 + tr}, tr, -M_PI / 2, 0, true);
  p.addLineToPoint({x1, y1 - br});
  if (br > 0) p.addArcWithCenter({x1 - br, y1 - br}, br, 0, M_PI / 2, true);
  p.addLineToPoint({x0 + bl, y1});
  if (bl > 0) p.addArcWithCenter({x0 + bl, y1 - bl}, bl, M_PI / 2, M_PI, true);
  p.addLineToPoint({x0, y0 + tl});
  if (tl > 0) p.addArcWithCenter({x0 + tl, y0 + tl}, tl, M_PI, 3 * M_PI / 2, true);
  p.closePath();
  return p;
}

UIBezierPath UIBezierPath::bezierPathWithArcCenter(const CGPoint& center, CGFloat radius, CGFloat startAngle,
                                                   CGFloat endAngle, bool clockwise) {
  UIBezierPath p;
  p.addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
  return p;
}

void UIBezierPath::moveToPoint(const CGPoint& point) {
  elements_.push_back({Kind::Move, {point, {}, {}}});
  current_ = subpathStart_ = point;
}

void UIBezierPath::addLineToPoint(const CGPoint& point) {
  // Keeps a move at the head of the list, so that Cairo and current_ agree on where the first
  // segment starts.
  if (elements_.empty()) moveToPoint(current_);
  elements_.push_back({Kind::Line, {point, {}, {}}});
  current_ = point;
}

void UIBezierPath::addCurveToPoint(const CGPoint& end, const CGPoint& cp1, const CGPoint& cp2) {
  if (elements_.empty()) moveToPoint(current_);
  elements_.push_back({Kind::Curve, {cp1, cp2, end}});
  current_ = end;
}

void UIBezierPath::addQuadCurveToPoint(const CGPoint& end, const CGPoint& cp) {
  const CGPoint s = current_;
  // Raises the quadratic to an equal cubic: its control points lie two thirds of the way from
  // either end to cp. From (0, 0) to (6, 0) with cp (3, 3) they are (2, 2) and (4, 2).
  addCurveToPoint(end, {s.x + 2.0 / 3 * (cp.x - s.x), s.y + 2.0 / 3 * (cp.y - s.y)},
                  {end.x + 2.0 / 3 * (cp.x - end.x), end.y + 2.0 / 3 * (cp.y - end.y)});
}

void UIBezierPath::addArcWithCenter(const CGPoint& center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                    bool clockwise) {
  // Clockwise on a y-down screen is the direction of growing angles.
  CGFloat sweep = endAngle - startAngle;
  // Whole turns are added until the sweep has the sign of the wanted direction: clockwise from
  // 3π/2 to 0 starts as -3π/2 and becomes π/2.
  if (clockwise) {
    while (sweep < 0) sweep += 2 * M_PI;
  } else {
    while (sweep > 0) sweep -= 2 * M_PI;
  }
  const CGPoint start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
  // On an empty path the arc begins its own subpath; otherwise a straight line joins it to the
  // current point.
  if (elements_.empty()) {
    moveToPoint(start);
  } else {
    addLineToPoint(start);
  }
  // One cubic follows a circle closely for up to a quarter turn, so 200 degrees takes 3 pieces.
  // The small subtraction stops rounding from splitting an exact quarter in two. The minimum of 1
  // avoids dividing by zero for an empty sweep.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
  const CGFloat step = sweep / segments;
  // The handle length relative to the radius. It carries the sign of step, so the handles turn
  // around for an anticlockwise arc.
  const CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
  CGFloat a = startAngle;
  for (int i = 0; i < segments; ++i) {
    const CGFloat b = a + step;
    const CGPoint p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
    const CGPoint p3{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
    // The handles lie on the tangents at both ends, forward from p0 and backward from p3, so
    // consecutive pieces join smoothly.
    const CGPoint c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
    const CGPoint c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
    addCurveToPoint(p3, c1, c2);
    a = b;
  }
}

void UIBezierPath::closePath() {
  if (elements_.empty()) return;
  elements_.push_back({Kind::Close, {}});
  // As in Cairo, drawing after a close continues from the subpath's start.
  current_ = subpathStart_;
}

void UIBezierPath::removeAllPoints() {
  elements_.clear();
  current_ = subpathStart_ = {};
}

void UIBezierPath::appendPath(const UIBezierPath& other) {
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
  // An empty path brings no position of its own, so the current point stays.
  if (!other.elements_.empty()) {
    current_ = other.current_;
    subpathStart_ = other.subpathStart_;
  }
}

void UIBezierPath::applyTransform(const CGAffineTransform& t) {
  for (Element& e : elements_) {
    // Points that a kind doesn't use are transformed too; nothing reads them.
    for (CGPoint& p : e.points) p = CGPointApplyAffineTransform(p, t);
  }
  // Without this, the next segment would start from the place before the transform.
  current_ = CGPointApplyAffineTransform(current_, t);
  subpathStart_ = CGPointApplyAffineTransform(subpathStart_, t);
}

CGRect UIBezierPath::bounds() const {
  // The null rectangle adds nothing to a union. Starting from a zero rectangle would pull the
  // origin into the box.
  CGRect box = CGRectNull;
  for (const Element& e : elements_) {
    // Control points count, so the box can be larger than the curve that is drawn.
    const int count = e.kind == Kind::Curve ? 3 : (e.kind == Kind::Close ? 0 : 1);
    for (int i = 0; i < count; ++i) box = CGRectUnion(box, CGRectMake(e.points[i].x, e.points[i].y, 0, 0));
  }
  return CGRectIsNull(box) ? CGRectZero : box;
}

void UIBezierPath::setLineDash(const std::vector<CGFloat>& pattern, CGFloat phase) {
  dash_ = pattern;
  dashPhase_ = phase;
}

void UIBezierPath::addToContext(CGContextRef ctx) const {
  if (!ctx) return;
  // Drops what an earlier caller left in the context, which would otherwise be drawn along with
  // this path.
  cairo_new_path(ctx);
  for (const Element& e : elements_) {
    switch (e.kind) {
      case Kind::Move: cairo_move_to(ctx, e.points[0].x, e.points[0].y); break;
      case Kind::Line: cairo_line_to(ctx, e.points[0].x, e.points[0].y); break;
      case Kind::Curve:
        cairo_curve_to(ctx, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case Kind::Close: cairo_close_path(ctx); break;
    }
  }
}

bool UIBezierPath::containsPoint(const CGPoint& point) const {
  // Cairo tests the geometry without regard to the surface's size, so one pixel is enough and no
  // current context is needed.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  addToContext(cr);
  cairo_set_fill_rule(cr, evenOdd_ ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  const bool inside = cairo_in_fill(cr, point.x, point.y);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return inside;
}

namespace {
cairo_operator_t operatorFor(CGBlendMode mode) {
  switch (mode) {
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    // Normal mode and the modes not listed paint source over destination.
    default: return CAIRO_OPERATOR_OVER;
  }
}
}  // namespace

void UIBezierPath::draw(bool fill, CGBlendMode mode, CGFloat alpha) const {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  cairo_support::saveState(cr);
  // Multiplied, not set, so an alpha already in force still counts: 0.5 drawn with 0.5 gives 0.25.
  // The restore at the end must match the save, or the factor would pile up.
  cairo_support::state(cr).alpha *= alpha;
  cairo_set_operator(cr, operatorFor(mode));
  addToContext(cr);
  if (fill) {
    cairo_support::fillPath(cr, evenOdd_);
  } else {
    cairo_set_line_width(cr, lineWidth_);
    CGContextSetLineCap(cr, lineCap_);
    CGContextSetLineJoin(cr, lineJoin_);
    // An empty pattern passes a count of 0, which turns dashing off, even if the context had a
    // dash set.
    cairo_set_dash(cr, dash_.data(), static_cast<int>(dash_.size()), dashPhase_);
    cairo_support::strokePath(cr);
  }
  cairo_support::restoreState(cr);
}

void UIBezierPath::fill() const { draw(true, kCGBlendModeNormal, 1); }
void UIBezierPath::fillWithBlendMode(CGBlendMode mode, CGFloat alpha) const { draw(true, mode, alpha); }
void UIBezierPath::stroke() const { draw(false, kCGBlendModeNormal, 1); }
void UIBezierPath::strokeWithBlendMode(CGBlendMode mode, CGFloat alpha) const { draw(false, mode, alpha); }

void UIBezierPath::addClip() const {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  addToContext(cr);
  cairo_set_fill_rule(cr, evenOdd_ ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // There is no save here: the clip can only shrink and lasts until the caller restores the
  // context. Cairo also clears the current path.
  cairo_clip(cr);
}
