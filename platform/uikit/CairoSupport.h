#pragma once

// Internal to the view layer: the Cairo side of colours, rounded rectangles and context state.
#include <cairo.h>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"

namespace cairo_support {

void setSource(cairo_t* cr, const UIColor& color, double alphaFactor = 1);
// A rectangle with the corners in `corners` (UIRectCorner bits) rounded by `radius`, clamped to half
// the shorter side.
void roundedRectPath(cairo_t* cr, const CGRect& rect, CGFloat radius, unsigned corners);
cairo_matrix_t toMatrix(const CGAffineTransform& t);

// Fill and stroke colours and alpha of the platform's graphics state, kept beside Cairo's own
// (whose single source cannot hold both), saved and restored with CGContextSaveGState.
struct GraphicsState {
  UIColor fill = UIColor::blackColor();
  UIColor stroke = UIColor::blackColor();
  double alpha = 1;
  UIColor shadowColor;  // clear: no shadow
  CGSize shadowOffset;
  CGFloat shadowBlur = 0;
};
GraphicsState& state(cairo_t* cr);
void saveState(cairo_t* cr);
void restoreState(cairo_t* cr);

// Fills or strokes the current path with the state's colour, casting the state's shadow first;
// the path is consumed.
void fillPath(cairo_t* cr, bool evenOdd);
void strokePath(cairo_t* cr);

}  // namespace cairo_support
