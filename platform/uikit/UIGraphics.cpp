#include "platform/uikit/UIGraphics.h"

#include <vector>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIColor.h"

using namespace cairo_support;

namespace {
std::vector<cairo_t*>& contexts() {
  static std::vector<cairo_t*> stack;
  return stack;
}
}  // namespace

CGContextRef UIGraphicsGetCurrentContext() { return contexts().empty() ? nullptr : contexts().back(); }

void UIGraphicsPushContext(CGContextRef ctx) {
  if (ctx) cairo_reference(ctx);
  contexts().push_back(ctx);
}

void UIGraphicsPopContext() {
  if (contexts().empty()) return;
  cairo_t* ctx = contexts().back();
  contexts().pop_back();
  if (ctx) cairo_destroy(ctx);
}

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
  if (ctx && sx != 0 && sy != 0) cairo_scale(ctx, sx, sy);
}
void CGContextRotateCTM(CGContextRef ctx, CGFloat angle) {
  if (ctx) cairo_rotate(ctx, angle);
}
void CGContextSetFillColorWithColor(CGContextRef ctx, const UIColor& color) {
  if (ctx) state(ctx).fill = color;
}
void CGContextSetStrokeColorWithColor(CGContextRef ctx, const UIColor& color) {
  if (ctx) state(ctx).stroke = color;
}
void CGContextSetLineWidth(CGContextRef ctx, CGFloat width) {
  if (ctx) cairo_set_line_width(ctx, width);
}
void CGContextSetAlpha(CGContextRef ctx, CGFloat alpha) {
  if (ctx) state(ctx).alpha = alpha;
}

void CGContextFillRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_new_path(ctx);
  cairo_rectangle(ctx, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  setSource(ctx, state(ctx).fill, state(ctx).alpha);
  cairo_fill(ctx);
}

void CGContextStrokeRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_new_path(ctx);
  cairo_rectangle(ctx, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  setSource(ctx, state(ctx).stroke, state(ctx).alpha);
  cairo_stroke(ctx);
}

void CGContextClipToRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_new_path(ctx);
  cairo_rectangle(ctx, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(ctx);
}

void CGContextClearRect(CGContextRef ctx, const CGRect& rect) {
  if (!ctx) return;
  cairo_save(ctx);
  cairo_set_operator(ctx, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(ctx, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_fill(ctx);
  cairo_restore(ctx);
}

void UIRectFill(const CGRect& rect) { CGContextFillRect(UIGraphicsGetCurrentContext(), rect); }
