/*
 * Does value arithmetic on rectangles and affine transforms. Functions such as CGRectInset and
 * CGRectIntersection deal with the null rectangle first and then standardise, so the formulas that
 * follow can take the origin as the minimum corner. Transforms come from small makers and are
 * joined by one concatenation; points are mapped as row vectors, so the left operand of a
 * concatenation acts first. Results are returned as new values and no state is kept between calls.
 */
#include "platform/uikit/CGGeometry.h"

#include <algorithm>

// A negative size means the rectangle extends back from its origin. With x 10 and width -4 the
// result is x 6 and width 4; the origin has to move before the sign is flipped, because it uses
// the negative width.
CGRect CGRectStandardize(const CGRect& r) {
  CGRect s = r;
  if (s.size.width < 0) {
    s.origin.x += s.size.width;
    s.size.width = -s.size.width;
  }
  if (s.size.height < 0) {
    s.origin.y += s.size.height;
    s.size.height = -s.size.height;
  }
  return s;
}

// One infinite origin coordinate, of either sign, is enough; the size is not looked at.
bool CGRectIsNull(const CGRect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

// Only a size of exactly zero counts as empty. A negative size does not, since it still covers an
// area once standardised.
bool CGRectIsEmpty(const CGRect& r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

CGFloat CGRectGetMinX(const CGRect& r) { return CGRectStandardize(r).origin.x; }
// Needs no standardising: x 10 with width -4 gives 8, the middle of the span from 6 to 10.
CGFloat CGRectGetMidX(const CGRect& r) { return r.origin.x + r.size.width / 2; }
CGFloat CGRectGetMaxX(const CGRect& r) {
  const CGRect s = CGRectStandardize(r);
  return s.origin.x + s.size.width;
}
CGFloat CGRectGetMinY(const CGRect& r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMidY(const CGRect& r) { return r.origin.y + r.size.height / 2; }
CGFloat CGRectGetMaxY(const CGRect& r) {
  const CGRect s = CGRectStandardize(r);
  return s.origin.y + s.size.height;
}
CGFloat CGRectGetWidth(const CGRect& r) { return std::abs(r.size.width); }
CGFloat CGRectGetHeight(const CGRect& r) { return std::abs(r.size.height); }

// Moves each edge inwards, so the size loses twice the inset; negative values grow the rectangle.
CGRect CGRectInset(const CGRect& r, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(r)) return CGRectNull;
  CGRect s = CGRectStandardize(r);
  s.origin.x += dx;
  s.origin.y += dy;
  s.size.width -= 2 * dx;
  s.size.height -= 2 * dy;
  // A 10 by 10 rectangle inset by 5 is left with zero size at its centre and is still valid; inset
  // by 6 its width would be -2, so the result is null.
  if (s.size.width < 0 || s.size.height < 0) return CGRectNull;
  return s;
}

CGRect CGRectOffset(const CGRect& r, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(r)) return CGRectNull;
  CGRect s = CGRectStandardize(r);
  s.origin.x += dx;
  s.origin.y += dy;
  return s;
}

CGRect CGRectIntegral(const CGRect& r) {
  // Without this the subtraction below would be infinity minus infinity, which is NaN.
  if (CGRectIsNull(r)) return CGRectNull;
  const CGRect s = CGRectStandardize(r);
  // Rounds the edges outwards rather than the size, so the result covers the input: x 0.5 with
  // width 10.2 spans 0.5 to 10.7 and becomes 0 to 11.
  const CGFloat x0 = std::floor(s.origin.x), y0 = std::floor(s.origin.y);
  const CGFloat x1 = std::ceil(s.origin.x + s.size.width), y1 = std::ceil(s.origin.y + s.size.height);
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectContainsPoint(const CGRect& r, const CGPoint& p) {
  if (CGRectIsNull(r)) return false;
  const CGRect s = CGRectStandardize(r);
  // Half-open, as the platform tests containment: the max edges are outside.
  return p.x >= s.origin.x && p.x < s.origin.x + s.size.width && p.y >= s.origin.y &&
         p.y < s.origin.y + s.size.height;
}

// Edges may coincide, so a rectangle contains itself, unlike the half-open point test.
bool CGRectContainsRect(const CGRect& outer, const CGRect& inner) {
  if (CGRectIsNull(outer) || CGRectIsNull(inner)) return false;
  const CGRect o = CGRectStandardize(outer), i = CGRectStandardize(inner);
  return i.origin.x >= o.origin.x && i.origin.y >= o.origin.y &&
         i.origin.x + i.size.width <= o.origin.x + o.size.width &&
         i.origin.y + i.size.height <= o.origin.y + o.size.height;
}

CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
  const CGRect s = CGRectStandardize(a), t = CGRectStandardize(b);
  const CGFloat x0 = std::max(s.origin.x, t.origin.x);
  const CGFloat y0 = std::max(s.origin.y, t.origin.y);
  const CGFloat x1 = std::min(s.origin.x + s.size.width, t.origin.x + t.size.width);
  const CGFloat y1 = std::min(s.origin.y + s.size.height, t.origin.y + t.size.height);
  // The comparison is strict, so rectangles that only touch give a zero-width or zero-height
  // result at the shared edge, not null.
  if (x1 < x0 || y1 < y0) return CGRectNull;
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
  const CGRect i = CGRectIntersection(a, b);
  // Touching rectangles get a non-null intersection without area, so the size must be tested as
  // well.
  return !CGRectIsNull(i) && i.size.width > 0 && i.size.height > 0;
}

// A null operand is neutral, which lets a caller start from CGRectNull and accumulate. A zero-size
// rectangle is not neutral: its origin still stretches the result.
CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
  if (CGRectIsNull(a)) return CGRectStandardize(b);
  if (CGRectIsNull(b)) return CGRectStandardize(a);
  const CGRect s = CGRectStandardize(a), t = CGRectStandardize(b);
  const CGFloat x0 = std::min(s.origin.x, t.origin.x);
  const CGFloat y0 = std::min(s.origin.y, t.origin.y);
  const CGFloat x1 = std::max(s.origin.x + s.size.width, t.origin.x + t.size.width);
  const CGFloat y1 = std::max(s.origin.y + s.size.height, t.origin.y + t.size.height);
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Takes the rectangle as it stands, without standardising or clamping: width 10 with left and
// right insets of 6 gives width -2.
CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& insets) {
  CGRect s = r;
  s.origin.x += insets.left;
  s.origin.y += insets.top;
  s.size.width -= insets.left + insets.right;
  s.size.height -= insets.top + insets.bottom;
  return s;
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
  return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
// A positive angle turns the x axis towards the y axis: a quarter turn takes (1, 0) to about (0,
// 1), which is clockwise where y grows downwards.
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  const CGFloat c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

// Order matters. Scaling by 2 and then translating by 10 gives tx 10, while translating first
// gives tx 20, because t2 also scales the offset of t1.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2) {
  return {t1.a * t2.a + t1.b * t2.c,
          t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,
          t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx,
          t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

// The new operation is the left operand, so it acts on a point before t does. The translate and
// rotate variants follow the same order.
CGAffineTransform CGAffineTransformScale(const CGAffineTransform& t, CGFloat sx, CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform& t, CGFloat tx, CGFloat ty) {
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, CGFloat angle) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t) {
  // With scale 2 and tx 10 the determinant is 4, and the inverse has scale 0.5 and tx -5, which
  // takes 12 back to 1.
  const CGFloat det = t.a * t.d - t.b * t.c;
  if (det == 0) return CGAffineTransformIdentity;
  return {t.d / det,  -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
          (t.b * t.tx - t.a * t.ty) / det};
}

// The comparison is exact, so a transform that returns to the identity only up to rounding is not
// recognised.
bool CGAffineTransformIsIdentity(const CGAffineTransform& t) { return t == CGAffineTransformIdentity; }
bool CGAffineTransformEqualToTransform(const CGAffineTransform& a, const CGAffineTransform& b) { return a == b; }

CGPoint CGPointApplyAffineTransform(const CGPoint& p, const CGAffineTransform& t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// A size has no position, so the translation is left out; a rotation or a flip can make the result
// negative.
CGSize CGSizeApplyAffineTransform(const CGSize& s, const CGAffineTransform& t) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t) {
  if (CGRectIsNull(r)) return CGRectNull;
  const CGRect s = CGRectStandardize(r);
  // All four corners are needed because a rotation can make any of them the extreme one. A quarter
  // turn of a 10 by 20 rectangle at the origin gives about x -20, y 0, width 20, height 10.
  const CGPoint corners[4] = {
      CGPointApplyAffineTransform(s.origin, t),
      CGPointApplyAffineTransform({s.origin.x + s.size.width, s.origin.y}, t),
      CGPointApplyAffineTransform({s.origin.x, s.origin.y + s.size.height}, t),
      CGPointApplyAffineTransform({s.origin.x + s.size.width, s.origin.y + s.size.height}, t)};
  CGFloat x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const CGPoint& c : corners) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
