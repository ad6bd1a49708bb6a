#pragma once

#include <vector>

#include "platform/uikit/CALayer.h"  // UIRectCorner
#include "platform/uikit/CGContext.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIImage.h"

// A path of lines, curves and arcs with its stroke settings; fills, strokes and clips the current
// context. Angles are in radians; `clockwise` is as seen on the screen (y down). A value.
class UIBezierPath {
 public:
  UIBezierPath() = default;
  static UIBezierPath bezierPath() { return {}; }
  static UIBezierPath bezierPathWithRect(const CGRect& rect);
  static UIBezierPath bezierPathWithOvalInRect(const CGRect& rect);
  static UIBezierPath bezierPathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius);
  static UIBezierPath bezierPathWithRoundedRect(const CGRect& rect, unsigned byRoundingCorners,
                                                const CGSize& cornerRadii);
  static UIBezierPath bezierPathWithArcCenter(const CGPoint& center, CGFloat radius, CGFloat startAngle,
                                              CGFloat endAngle, bool clockwise);

  void moveToPoint(const CGPoint& point);
  void addLineToPoint(const CGPoint& point);
  void addCurveToPoint(const CGPoint& end, const CGPoint& controlPoint1, const CGPoint& controlPoint2);
  void addQuadCurveToPoint(const CGPoint& end, const CGPoint& controlPoint);
  void addArcWithCenter(const CGPoint& center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
  void closePath();
  void removeAllPoints();
  void appendPath(const UIBezierPath& other);
  void applyTransform(const CGAffineTransform& transform);

  bool isEmpty() const { return elements_.empty(); }
  CGPoint currentPoint() const { return current_; }
  // The box of the path's points and control points.
  CGRect bounds() const;
  // Whether a fill (with the path's fill rule) covers the point.
  bool containsPoint(const CGPoint& point) const;

  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat width) { lineWidth_ = width; }
  CGLineCap lineCapStyle() const { return lineCap_; }
  void setLineCapStyle(CGLineCap cap) { lineCap_ = cap; }
  CGLineJoin lineJoinStyle() const { return lineJoin_; }
  void setLineJoinStyle(CGLineJoin join) { lineJoin_ = join; }
  bool usesEvenOddFillRule() const { return evenOdd_; }
  void setUsesEvenOddFillRule(bool evenOdd) { evenOdd_ = evenOdd; }
  void setLineDash(const std::vector<CGFloat>& pattern, CGFloat phase);

  // Draw with the current context's fill or stroke colour (UIColor::setFill / setStroke).
  void fill() const;
  void fillWithBlendMode(CGBlendMode mode, CGFloat alpha) const;
  void stroke() const;
  void strokeWithBlendMode(CGBlendMode mode, CGFloat alpha) const;
  // Intersects the current context's clip with the path's interior.
  void addClip() const;

  // Replays the path into a Cairo context as its current path.
  void addToContext(CGContextRef ctx) const;

 private:
  enum class Kind { Move, Line, Curve, Close };
  struct Element {
    Kind kind;
    CGPoint points[3];
  };
  void draw(bool fill, CGBlendMode mode, CGFloat alpha) const;

  std::vector<Element> elements_;
  CGPoint current_;
  CGPoint subpathStart_;
  CGFloat lineWidth_ = 1;
  CGLineCap lineCap_ = kCGLineCapButt;
  CGLineJoin lineJoin_ = kCGLineJoinMiter;
  bool evenOdd_ = false;
  std::vector<CGFloat> dash_;
  CGFloat dashPhase_ = 0;
};
