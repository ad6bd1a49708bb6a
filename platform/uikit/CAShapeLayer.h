/*
 * Adds a path with its fill and stroke settings to the base layer and overrides `drawInContext` to
 * paint it.
 */
#pragma once

#include <memory>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBezierPath.h"

// A layer that draws a path: the usual mask of a view with chosen rounded corners.
class CAShapeLayer : public CALayer {
 public:
  static std::shared_ptr<CAShapeLayer> create() { return std::make_shared<CAShapeLayer>(); }

  const UIBezierPath& path() const { return path_; }
  void setPath(const UIBezierPath& path) { path_ = path; }
  UIColor fillColor() const { return fillColor_; }
  void setFillColor(const UIColor& color) { fillColor_ = color; }
  UIColor strokeColor() const { return strokeColor_; }
  void setStrokeColor(const UIColor& color) { strokeColor_ = color; }
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat width) { lineWidth_ = width; }

  void drawInContext(CGContextRef ctx) override;

 private:
  UIBezierPath path_;
  // Black by default, so a layer given only a path already has the filled shape a mask needs.
  UIColor fillColor_ = UIColor::blackColor();
  UIColor strokeColor_;
  // Zero or less draws no stroke, whatever the stroke colour.
  CGFloat lineWidth_ = 1;
};
