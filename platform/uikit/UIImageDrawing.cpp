/*
 * Draws pictures into the current context, with every public draw call ending in the full
 * drawInRect. A picture without caps is copied from a cached scaled-down rendition when it lands
 * on whole device pixels at a reduced size, and is otherwise filtered directly by drawPart; one
 * with caps is cut into nine slices, each drawn by drawPart. prepareToDraw fills the same
 * rendition cache ahead of time, so its size tests must match those of drawRendition. A mutex
 * guards that cache, because preparing and drawing may happen on different threads.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace {
cairo_operator_t drawingOperatorFor(CGBlendMode mode) {
  switch (mode) {
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    default: return CAIRO_OPERATOR_OVER;
  }
}

// Draws the source rectangle `src` (points of the picture) into `dst` (points of the context),
// stretched, or tiled at the picture's own size.
void drawPart(cairo_t* cr, cairo_surface_t* surface, CGFloat scale, const CGRect& src, const CGRect& dst, bool tile,
              cairo_operator_t op, CGFloat alpha) {
  // Slices of a cap that is zero are empty and end here, before their width or height is used as a
  // divisor.
  if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
  cairo_save(cr);
  // Painting fills the whole clip, and a padded or repeated source has no edge of its own, so this
  // clip is what keeps the slice inside its target.
  cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
  cairo_clip(cr);
  cairo_translate(cr, dst.origin.x, dst.origin.y);
  if (!tile) cairo_scale(cr, dst.size.width / src.size.width, dst.size.height / src.size.height);
  // From here one unit is one bitmap pixel. A 10-point slice of a 2x picture stretched to 40
  // points is scaled by 4, then by 1/2, so its 20 pixels cover 40 points.
  cairo_scale(cr, 1 / scale, 1 / scale);
  // A surface of just this slice makes repeating and padding start at the slice's edges, not at
  // those of the whole picture.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, src.origin.x * scale, src.origin.y * scale,
                                                             src.size.width * scale, src.size.height * scale);
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_extend(pattern, tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, op);
  cairo_paint_with_alpha(cr, alpha);
  cairo_surface_destroy(part);
  cairo_restore(cr);
}

bool nearlyWhole(double v) { return std::abs(v - std::round(v)) < 1e-6; }
}  // namespace

// Returns the picture filtered to exactly this many pixels, with a reference the caller must
// release. That reference keeps the surface alive if another thread replaces the rendition once
// the lock is gone. Only the last size is kept, so alternating between two sizes filters each
// time.
cairo_surface_t* UIImage::renditionAt(int width, int height) const {
  std::lock_guard lock(renditionMutex_);
  if (!rendition_ || cairo_image_surface_get_width(rendition_) != width ||
      cairo_image_surface_get_height(rendition_) != height) {
    cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(made);
    // The very sampling drawPart does at this size, from the device pixels' own origin.
    cairo_scale(cr, static_cast<double>(width) / pixelWidth(), static_cast<double>(height) / pixelHeight());
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // On failure the earlier rendition stays in place, and null sends drawRendition's caller to
    // drawPart.
    if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(made);
      return nullptr;
    }
    if (rendition_) cairo_surface_destroy(rendition_);
    rendition_ = made;
  }
  return cairo_surface_reference(rendition_);
}

// The whole picture drawn smaller than its pixels, on whole device pixels of an unrotated context:
// from its rendition at that size, copied pixel for pixel. False when that does not apply.
bool UIImage::drawRendition(cairo_t* cr, const CGRect& dst, CGBlendMode blendMode, CGFloat alpha) const {
  if (!surface_ || dst.size.width <= 0 || dst.size.height <= 0) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Rotated, skewed or mirrored contexts cannot take a straight pixel copy.
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
  double x = dst.origin.x, y = dst.origin.y, width = dst.size.width, height = dst.size.height;
  cairo_user_to_device(cr, &x, &y);
  cairo_user_to_device_distance(cr, &width, &height);
  if (!nearlyWhole(x) || !nearlyWhole(y) || !nearlyWhole(width) || !nearlyWhole(height)) return false;
  const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  // Only reductions qualify. A 300-pixel picture drawn 100 points wide on a 1x context does, with
  // w = 100; at full size there is nothing to filter, and enlarging is left to drawPart.
  if (w > pixelWidth() || h > pixelHeight() || (w == pixelWidth() && h == pixelHeight()) || w <= 0 || h <= 0) {
    return false;
  }
  cairo_surface_t* rendition = renditionAt(w, h);
  if (!rendition) return false;
  cairo_save(cr);
  cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
  cairo_clip(cr);
  cairo_translate(cr, dst.origin.x, dst.origin.y);
  // Maps one rendition pixel to one device pixel: 50 points on a 2x context give w = 100, a step
  // of half a point, which is one device pixel.
  cairo_scale(cr, dst.size.width / w, dst.size.height / h);
  cairo_set_source_surface(cr, rendition, 0, 0);
  cairo_set_operator(cr, drawingOperatorFor(blendMode));
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(rendition);
  return true;
}

void UIImage::prepareToDraw(const CGSize& size, CGFloat pixelsPerPoint) const {
  // Pictures with caps are drawn by slices and never use a rendition.
  if (!surface_ || !(capInsets_ == UIEdgeInsetsZero)) return;
  const double width = size.width * pixelsPerPoint, height = size.height * pixelsPerPoint;
  if (!nearlyWhole(width) || !nearlyWhole(height)) return;
  const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  // The sizes drawRendition draws from a rendition.
  if (w <= 0 || h <= 0 || w > pixelWidth() || h > pixelHeight() || (w == pixelWidth() && h == pixelHeight())) return;
  // Releases only the reference handed out; the rendition itself stays cached for the drawing to
  // come.
  if (cairo_surface_t* rendition = renditionAt(w, h)) cairo_surface_destroy(rendition);
}

void UIImage::drawInRect(const CGRect& rect) const { drawInRect(rect, kCGBlendModeNormal, 1); }

void UIImage::drawAtPoint(const CGPoint& point) const { drawAtPoint(point, kCGBlendModeNormal, 1); }

void UIImage::drawAtPoint(const CGPoint& point, CGBlendMode blendMode, CGFloat alpha) const {
  const CGSize s = size();
  drawInRect(CGRectMake(point.x, point.y, s.width, s.height), blendMode, alpha);
}

void UIImage::drawInRect(const CGRect& rect, CGBlendMode blendMode, CGFloat alpha) const {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  const CGRect dst = CGRectStandardize(rect);
  // Nothing of it would show (a page of a paging scroll view off screen): no filtering at all.
  double clipLeft, clipTop, clipRight, clipBottom;
  // Cairo reports the clip in the context's current units, so it compares directly with the
  // target.
  cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
  if (dst.origin.x >= clipRight || CGRectGetMaxX(dst) <= clipLeft || dst.origin.y >= clipBottom ||
      CGRectGetMaxY(dst) <= clipTop) {
    return;
  }
  const CGSize s = size();
  const cairo_operator_t op = drawingOperatorFor(blendMode);
  const UIEdgeInsets& c = capInsets_;
  if (c == UIEdgeInsetsZero) {
    if (!drawRendition(cr, dst, blendMode, alpha)) {
      drawPart(cr, surface_, scale_, CGRectMake(0, 0, s.width, s.height), dst, false, op, alpha);
    }
    return;
  }
  // Nine slices; caps shrink together when the target is smaller than they are.
  const CGFloat fx = std::min<CGFloat>(1, (c.left + c.right) > 0 ? dst.size.width / (c.left + c.right) : 1);
  const CGFloat fy = std::min<CGFloat>(1, (c.top + c.bottom) > 0 ? dst.size.height / (c.top + c.bottom) : 1);
  // Four edges bound three columns or rows: slice i runs from edge i to edge i + 1.
  const CGFloat srcX[4] = {0, c.left, s.width - c.right, s.width};
  const CGFloat srcY[4] = {0, c.top, s.height - c.bottom, s.height};
  // With caps of 10 and 10 in a target 15 wide, fx is 0.75: each cap takes 7.5 and the middle is
  // empty.
  CGFloat dstX[4] = {dst.origin.x, dst.origin.x + c.left * fx, dst.origin.x + dst.size.width - c.right * fx,
                     dst.origin.x + dst.size.width};
  CGFloat dstY[4] = {dst.origin.y, dst.origin.y + c.top * fy, dst.origin.y + dst.size.height - c.bottom * fy,
                     dst.origin.y + dst.size.height};
  // Inner edges fall on device pixels: two slices that each half-cover one pixel leave it
  // half transparent, a visible seam.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0) {
    // Rounds an edge in device pixels and converts it back: 7.3 at factor 2 and offset 0 becomes
    // 14.6, then 15, then 7.5. The clamp keeps it within the target's outer edges.
    const auto snap = [](CGFloat v, double factor, double offset, CGFloat low, CGFloat high) {
      return std::clamp<CGFloat>((std::round(v * factor + offset) - offset) / factor, std::min(low, high),
                                 std::max(low, high));
    };
    for (int i = 1; i <= 2; ++i) {
      dstX[i] = snap(dstX[i], m.xx, m.x0, dstX[0], dstX[3]);
      dstY[i] = snap(dstY[i], m.yy, m.y0, dstY[0], dstY[3]);
    }
    // Should the inner edges come out crossed, the middle becomes empty instead of negative.
    dstX[2] = std::max(dstX[2], dstX[1]);
    dstY[2] = std::max(dstY[2], dstY[1]);
  }
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const CGRect src = CGRectMake(srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]);
      const CGRect to = CGRectMake(dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]);
      // Corners are scaled even in tile mode, so they follow caps that had to shrink; edges and
      // centre repeat.
      const bool middle = row == 1 || col == 1;
      drawPart(cr, surface_, scale_, src, to, middle && resizingMode_ == UIImageResizingModeTile, op, alpha);
    }
  }
}
