/*
 * Builds gradients as flat lists of colour components and stop locations, and paints them through
 * Cairo patterns. Creation yields null when there are no stops, and the drawing functions ignore a
 * null gradient or context. Each draw makes a temporary pattern, multiplies the context's alpha
 * into its stops, paints across the current clip and releases the pattern.
 */
#include <cairo.h>

#include <cmath>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIColor.h"

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return std::make_shared<CGColorSpace>(); }

// The colour space is not consulted. The caller must supply four components per stop, and one
// location per stop when locations are given.
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef&, const CGFloat* components,
                                                  const CGFloat* locations, std::size_t count) {
  if (!components || count == 0) return nullptr;
  auto gradient = std::make_shared<CGGradient>();
  gradient->components.assign(components, components + 4 * count);
  for (std::size_t i = 0; i < count; ++i) {
    // Three stops land at 0, 0.5 and 1. A single stop is placed at 0, since the even spread would
    // divide zero by zero.
    gradient->locations.push_back(locations ? locations[i] : (count == 1 ? 0 : double(i) / double(count - 1)));
  }
  return gradient;
}

// Flattens the colours into the layout the other creator copies; an empty list ends there as a
// null gradient.
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef& space, const std::vector<UIColor>& colors,
                                         const CGFloat* locations) {
  std::vector<CGFloat> components;
  for (const UIColor& c : colors) components.insert(components.end(), {c.red(), c.green(), c.blue(), c.alpha()});
  return CGGradientCreateWithColorComponents(space, components.data(), locations, colors.size());
}

namespace {
// The graphics state's alpha is not known to Cairo, so it has to be applied to each stop: a stop
// alpha of 0.5 under a context alpha of 0.5 becomes 0.25.
void addStops(cairo_pattern_t* pattern, const CGGradient& g, double alpha) {
  for (std::size_t i = 0; i < g.locations.size(); ++i) {
    const CGFloat* c = &g.components[4 * i];
    cairo_pattern_add_color_stop_rgba(pattern, g.locations[i], c[0], c[1], c[2], c[3] * alpha);
  }
}

// Without the "before" and "after" options the gradient paints only between its ends, so clip to
// that band; with both it extends as far as the clip.
void paint(cairo_t* cr, cairo_pattern_t* pattern, unsigned options, const CGPoint& start, const CGPoint& end) {
  // Keeps the band clip and the source set below from leaking into later drawing.
  cairo_save(cr);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  const bool before = options & kCGGradientDrawsBeforeStartLocation, after = options & kCGGradientDrawsAfterEndLocation;
  if (!(before && after)) {
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double far = 1e5;
    // A band perpendicular to the gradient's axis, open on the sides that extend.
    const double len = std::hypot(dx, dy);
    // When the two points coincide there is no axis to divide by, so no band is clipped.
    if (len > 0) {
      // (ux, uy) is the unit vector along the axis and (px, py) is perpendicular to it.
      const double ux = dx / len, uy = dy / len, px = -uy, py = ux;
      // Distances along the axis. From (0, 0) to (100, 0) with only the after option, the band
      // runs from x 0 to 100100 and 100000 to either side.
      const double s0 = before ? -far : 0, s1 = after ? len + far : len;
      cairo_new_path(cr);
      cairo_move_to(cr, start.x + ux * s0 + px * far, start.y + uy * s0 + py * far);
      cairo_line_to(cr, start.x + ux * s1 + px * far, start.y + uy * s1 + py * far);
      cairo_line_to(cr, start.x + ux * s1 - px * far, start.y + uy * s1 - py * far);
      cairo_line_to(cr, start.x + ux * s0 - px * far, start.y + uy * s0 - py * far);
      cairo_close_path(cr);
      // Cairo intersects this with the clip already in force, so the band can only narrow it.
      cairo_clip(cr);
    }
  }
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
}
}  // namespace

void CGContextDrawLinearGradient(CGContextRef ctx, const CGGradientRef& gradient, const CGPoint& start,
                                 const CGPoint& end, unsigned options) {
  if (!ctx || !gradient) return;
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  addStops(pattern, *gradient, cairo_support::state(ctx).alpha);
  paint(ctx, pattern, options, start, end);
  // Drops this function's own reference; the pattern has to outlive the paint call above.
  cairo_pattern_destroy(pattern);
}

void CGContextDrawRadialGradient(CGContextRef ctx, const CGGradientRef& gradient, const CGPoint& startCenter,
                                 CGFloat startRadius, const CGPoint& endCenter, CGFloat endRadius, unsigned options) {
  if (!ctx || !gradient) return;
  cairo_pattern_t* pattern =
      cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
  addStops(pattern, *gradient, cairo_support::state(ctx).alpha);
  // The pattern becomes the context's source below, so the previous source is saved here and
  // brought back afterwards.
  cairo_save(ctx);
  cairo_pattern_set_extend(pattern, (options & kCGGradientDrawsAfterEndLocation) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  cairo_set_source(ctx, pattern);
  cairo_paint(ctx);
  cairo_restore(ctx);
  cairo_pattern_destroy(pattern);
}
