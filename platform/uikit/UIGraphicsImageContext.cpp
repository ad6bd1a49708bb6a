/*
 * Draws into offscreen Cairo bitmaps: Begin creates one and makes it the current context, drawing
 * functions then fill it, Get copies its pixels into an image, and End releases it. Get must
 * therefore come before End, and each Begin needs its own End. Nested bitmaps stack up, and Get
 * and End work on the innermost.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

namespace {
struct ImageContext {
  cairo_surface_t* surface;
  cairo_t* cr;
  CGFloat scale;
};

std::vector<ImageContext>& imageContexts() {
  static std::vector<ImageContext> stack;
  return stack;
}
}  // namespace

void UIGraphicsBeginImageContextWithOptions(const CGSize& size, bool opaque, CGFloat scale) {
  if (scale <= 0) scale = UIView::defaultScale();
  // The small slack absorbs floating-point error before rounding up: 20.0000000001 gives 20
  // pixels, 20.2 gives 21. An empty size still gets one pixel.
  const int w = std::max(1, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
  const int h = std::max(1, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  if (opaque) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  cairo_scale(cr, scale, scale);
  imageContexts().push_back({surface, cr, scale});
  // The push takes a second reference to the context; End drops both.
  UIGraphicsPushContext(cr);
}

void UIGraphicsBeginImageContext(const CGSize& size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  CGContextRef current = UIGraphicsGetCurrentContext();
  // Null too when another context has been pushed over the bitmap's.
  if (imageContexts().empty() || imageContexts().back().cr != current) return nullptr;
  const ImageContext& ic = imageContexts().back();
  cairo_surface_flush(ic.surface);
  // A copy, so drawing that goes on afterwards does not change the image handed out.
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(ic.surface),
                                                     cairo_image_surface_get_height(ic.surface));
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, ic.surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto image = UIImage::imageWithSurface(copy, ic.scale);
  // The image holds its own reference by now.
  cairo_surface_destroy(copy);
  return image;
}

void UIGraphicsEndImageContext() {
  if (imageContexts().empty()) return;
  ImageContext ic = imageContexts().back();
  imageContexts().pop_back();
  if (UIGraphicsGetCurrentContext() == ic.cr) UIGraphicsPopContext();
  cairo_destroy(ic.cr);
  cairo_surface_destroy(ic.surface);
}
