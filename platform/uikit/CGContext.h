#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

// The platform's context functions over Cairo. A context reference is a Cairo context; fill and
// stroke colours, alpha and the shadow are kept beside Cairo's state and saved with it.
enum CGLineCap { kCGLineCapButt, kCGLineCapRound, kCGLineCapSquare };
enum CGLineJoin { kCGLineJoinMiter, kCGLineJoinRound, kCGLineJoinBevel };
enum CGPathDrawingMode { kCGPathFill, kCGPathEOFill, kCGPathStroke, kCGPathFillStroke, kCGPathEOFillStroke };
enum CGGradientDrawingOptions : unsigned {
  kCGGradientDrawsBeforeStartLocation = 1 << 0,
  kCGGradientDrawsAfterEndLocation = 1 << 1,
};

// Only device RGB exists; the colour space is a token.
struct CGColorSpace {};
using CGColorSpaceRef = std::shared_ptr<CGColorSpace>;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

// Colour stops of a gradient.
struct CGGradient {
  std::vector<CGFloat> components;  // r, g, b, a per stop
  std::vector<CGFloat> locations;
};
using CGGradientRef = std::shared_ptr<CGGradient>;
// `locations` may be null: the stops are spread evenly from 0 to 1.
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, std::size_t count);
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef& space, const std::vector<UIColor>& colors,
                                         const CGFloat* locations);

void CGContextSaveGState(CGContextRef ctx);
void CGContextRestoreGState(CGContextRef ctx);
void CGContextTranslateCTM(CGContextRef ctx, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef ctx, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(CGContextRef ctx, CGFloat angle);
void CGContextConcatCTM(CGContextRef ctx, const CGAffineTransform& transform);

void CGContextSetFillColorWithColor(CGContextRef ctx, const UIColor& color);
void CGContextSetStrokeColorWithColor(CGContextRef ctx, const UIColor& color);
void CGContextSetRGBFillColor(CGContextRef ctx, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(CGContextRef ctx, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetAlpha(CGContextRef ctx, CGFloat alpha);
void CGContextSetLineWidth(CGContextRef ctx, CGFloat width);
void CGContextSetLineCap(CGContextRef ctx, CGLineCap cap);
void CGContextSetLineJoin(CGContextRef ctx, CGLineJoin join);
void CGContextSetLineDash(CGContextRef ctx, CGFloat phase, const CGFloat* lengths, std::size_t count);
void CGContextSetShouldAntialias(CGContextRef ctx, bool antialias);
// Fills and strokes after this cast the shadow (offset in points; the blur is approximated).
void CGContextSetShadowWithColor(CGContextRef ctx, const CGSize& offset, CGFloat blur, const UIColor& color);

void CGContextBeginPath(CGContextRef ctx);
void CGContextMoveToPoint(CGContextRef ctx, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef ctx, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(CGContextRef ctx, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x,
                              CGFloat y);
void CGContextAddQuadCurveToPoint(CGContextRef ctx, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
// `clockwise` as the platform counts it in its flipped view coordinates: 1 turns counter-clockwise
// on the screen.
void CGContextAddArc(CGContextRef ctx, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise);
// A line towards (x1, y1) that turns along a circle of `radius` tangent to both legs.
void CGContextAddArcToPoint(CGContextRef ctx, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
void CGContextAddRect(CGContextRef ctx, const CGRect& rect);
void CGContextAddEllipseInRect(CGContextRef ctx, const CGRect& rect);
void CGContextClosePath(CGContextRef ctx);
void CGContextFillPath(CGContextRef ctx);
void CGContextEOFillPath(CGContextRef ctx);
void CGContextStrokePath(CGContextRef ctx);
void CGContextDrawPath(CGContextRef ctx, CGPathDrawingMode mode);
void CGContextClip(CGContextRef ctx);
void CGContextEOClip(CGContextRef ctx);

void CGContextFillRect(CGContextRef ctx, const CGRect& rect);
void CGContextStrokeRect(CGContextRef ctx, const CGRect& rect);
void CGContextFillEllipseInRect(CGContextRef ctx, const CGRect& rect);
void CGContextStrokeEllipseInRect(CGContextRef ctx, const CGRect& rect);
void CGContextClipToRect(CGContextRef ctx, const CGRect& rect);
void CGContextClearRect(CGContextRef ctx, const CGRect& rect);

void CGContextDrawLinearGradient(CGContextRef ctx, const CGGradientRef& gradient, const CGPoint& start,
                                 const CGPoint& end, unsigned options);
void CGContextDrawRadialGradient(CGContextRef ctx, const CGGradientRef& gradient, const CGPoint& startCenter,
                                 CGFloat startRadius, const CGPoint& endCenter, CGFloat endRadius, unsigned options);

void UIRectFill(const CGRect& rect);
