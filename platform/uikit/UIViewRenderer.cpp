/*
 * Draws views and stand-alone layers with Cairo. A view passes from renderInContext, which first
 * settles layout, to render, then to renderView for alpha and mask, and to renderContent for
 * shadow, background, sublayers, drawRect, subviews and border; subviews go back through
 * renderView. Views are drawn in their own bounds coordinates, so the parent sets their placement,
 * whereas renderLayer places a layer itself. What is learnt about masks is kept per thread between
 * pictures.
 */
#include "platform/uikit/UIViewRenderer.h"

#include <algorithm>
#include <typeindex>
#include <unordered_set>
#include <vector>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

using namespace cairo_support;

namespace {
template <class T, class Z>
std::vector<T> byZ(const std::vector<T>& list, Z z) {
  std::vector<T> ordered(list);
  std::stable_sort(ordered.begin(), ordered.end(), [&](const T& a, const T& b) { return z(a) < z(b); });
  return ordered;
}

void drawShadow(CALayer& layer, cairo_t* cr, const CGRect& bounds) {
  if (layer.shadowOpacity() <= 0 || layer.shadowColor().isClear()) return;
  // No blur in Cairo: a few widening, fading outlines stand in for the shadow radius.
  const CGSize offset = layer.shadowOffset();
  const int steps = std::max(1, static_cast<int>(std::ceil(layer.shadowRadius())));
  for (int i = steps; i >= 1; --i) {
    // Radius 3 gives outlines 3, 2 and 1 wider than the bounds, each at a quarter of the opacity;
    // they overlap in the middle and thin out towards the edge. Radius 0 gives one outline at half
    // opacity.
    const CGFloat grow = layer.shadowRadius() * i / steps;
    const CGRect r = CGRectOffset(CGRectInset(bounds, -grow / 2, -grow / 2), offset.width, offset.height);
    if (CGRectIsNull(r)) continue;
    roundedRectPath(cr, r, layer.cornerRadius() + grow / 2, layer.maskedCorners());
    setSource(cr, layer.shadowColor(), layer.shadowOpacity() / (steps + 1));
    cairo_fill(cr);
  }
}

void drawBorder(CALayer& layer, cairo_t* cr, const CGRect& bounds) {
  if (layer.borderWidth() <= 0 || layer.borderColor().isClear()) return;
  // A stroke lies half on either side of its path: width 4 and corner radius 10 put the path 2
  // inside the bounds with radius 8.
  const CGFloat w = layer.borderWidth();
  // The border lies inside the bounds, as the platform draws it.
  roundedRectPath(cr, CGRectInset(bounds, w / 2, w / 2), std::max<CGFloat>(0, layer.cornerRadius() - w / 2),
                  layer.maskedCorners());
  setSource(cr, layer.borderColor());
  cairo_set_line_width(cr, w);
  cairo_stroke(cr);
}

void drawBackground(CALayer& layer, cairo_t* cr, const CGRect& bounds) {
  if (layer.backgroundColor().isClear()) return;
  roundedRectPath(cr, bounds, layer.cornerRadius(), layer.maskedCorners());
  setSource(cr, layer.backgroundColor());
  cairo_fill(cr);
}

void drawContents(CALayer& layer, cairo_t* cr, const CGRect& bounds) {
  if (!layer.contents()) return;
  cairo_save(cr);
  if (layer.cornerRadius() > 0) {
    roundedRectPath(cr, bounds, layer.cornerRadius(), layer.maskedCorners());
    cairo_clip(cr);
  }
  // The image takes no context argument and draws into UIKit's current one, so cr has to be
  // current meanwhile.
  UIGraphicsPushContext(cr);
  layer.contents()->drawInRect(bounds);
  UIGraphicsPopContext();
  cairo_restore(cr);
}

// Renders a mask layer into a group and returns it as a pattern (its alpha limits what shows).
cairo_pattern_t* maskPattern(CALayer& mask, cairo_t* cr) {
  // The group keeps the current transform, so the mask lines up with the content. The caller owns
  // the returned pattern and must destroy it.
  cairo_push_group(cr);
  UIViewRenderer::renderLayer(mask, cr);
  return cairo_pop_group(cr);
}
}  // namespace

void UIViewRenderer::renderLayer(CALayer& layer, cairo_t* cr) {
  if (layer.isHidden() || layer.opacity() <= 0) return;
  const CGRect b = layer.bounds();
  cairo_save(cr);
  const CGPoint pos = layer.position(), anchor = layer.anchorPoint();
  // Cairo applies the last of these calls to a point first: anchor to the origin, then the
  // transform, then the move to position.
  cairo_translate(cr, pos.x, pos.y);
  const cairo_matrix_t m = toMatrix(layer.affineTransform());
  cairo_transform(cr, &m);
  cairo_translate(cr, -b.origin.x - anchor.x * b.size.width, -b.origin.y - anchor.y * b.size.height);
  // Opacity applies to the finished group, so overlapping parts of the layer don't show through
  // one another.
  const bool group = layer.opacity() < 1;
  if (group) cairo_push_group(cr);
  drawShadow(layer, cr, b);
  drawBackground(layer, cr, b);
  drawContents(layer, cr, b);
  if (layer.masksToBounds()) {
    roundedRectPath(cr, b, layer.cornerRadius(), layer.maskedCorners());
    cairo_clip(cr);
  }
  UIGraphicsPushContext(cr);
  saveState(cr);
  layer.drawInContext(cr);
  restoreState(cr);
  UIGraphicsPopContext();
  for (auto& sub : byZ(layer.sublayers(), [](const auto& l) { return l->zPosition(); })) renderLayer(*sub, cr);
  cairo_reset_clip(cr);
  drawBorder(layer, cr, b);
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, layer.opacity());
  }
  cairo_restore(cr);
}

void UIViewRenderer::renderOwnCoordinates(CALayer& layer, cairo_t* cr) {
  const CGRect b = layer.bounds();
  const CGPoint pos = layer.position(), anchor = layer.anchorPoint();
  cairo_save(cr);
  // Undo the placement renderLayer applies, so the layer lands at its bounds' origin.
  cairo_translate(cr, b.origin.x + anchor.x * b.size.width, b.origin.y + anchor.y * b.size.height);
  cairo_matrix_t m = toMatrix(layer.affineTransform());
  // A transform with no inverse, such as a zero scale, is not undone.
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_transform(cr, &m);
  cairo_translate(cr, -pos.x, -pos.y);
  renderLayer(layer, cr);
  cairo_restore(cr);
}

namespace {
// Kinds of view drawn at least once, and those that set their mask while they draw (a card outlines
// itself in drawRect): the latter draw into a group, masked by what the drawing set.
struct Kinds {
  std::unordered_set<std::type_index> seen;
  std::unordered_set<std::type_index> maskingWhileDrawing;
};
Kinds& kinds() {
  thread_local Kinds all;
  return all;
}
// Above zero while a picture is being made, so a render call from inside a drawRect goes straight
// to renderView.
thread_local int gRenderDepth = 0;

bool holdsUnseenKind(UIView& view) {
  // Matches the test in renderView, which records a kind as seen only past that point: without
  // this, a hidden view of a new kind would ask for the trial picture on every render.
  if (view.isHidden() || view.alpha() <= 0) return false;
  if (!kinds().seen.contains(typeid(view))) return true;
  for (auto& sub : view.subviews()) {
    if (holdsUnseenKind(*sub)) return true;
  }
  return false;
}
}  // namespace

void UIViewRenderer::render(UIView& view, cairo_t* cr) {
  if (gRenderDepth > 0) return renderView(view, cr);
  ++gRenderDepth;
  // A kind not drawn before may set its mask while drawing: a first picture, thrown away, shows which
  // do, so that the one kept is outlined. Only then: the kept picture is drawn straight onto the
  // target, where a live page's hole must clear what lies below it.
  if (holdsUnseenKind(view)) {
    cairo_push_group(cr);
    renderView(view, cr);
    cairo_pattern_destroy(cairo_pop_group(cr));
  }
  renderView(view, cr);
  --gRenderDepth;
}

void UIViewRenderer::renderView(UIView& view, cairo_t* cr) {
  if (view.isHidden() || view.alpha() <= 0) return;
  cairo_save(cr);
  const bool group = view.alpha() < 1;
  if (group) cairo_push_group(cr);
  CALayer& layer = view.layer();
  // Taken before drawing; a different serial afterwards means that the mask was set meanwhile.
  const unsigned long maskSerial = layer.maskSerial();
  Kinds& known = kinds();
  known.seen.insert(typeid(view));
  // Decided before the content is drawn, as the group must already be open to catch it. A kind
  // that first sets its mask during the trial picture is drawn there unmasked, then masked in the
  // kept one.
  const bool masked = layer.mask() || known.maskingWhileDrawing.contains(typeid(view));
  if (masked) cairo_push_group(cr);
  renderContent(view, cr);
  if (layer.maskSerial() != maskSerial) known.maskingWhileDrawing.insert(typeid(view));
  if (masked) {
    // The mask as the drawing left it, not as it was before.
    cairo_pattern_t* mask = layer.mask() ? maskPattern(*layer.mask(), cr) : nullptr;
    cairo_pop_group_to_source(cr);
    if (mask) {
      cairo_mask(cr, mask);
      cairo_pattern_destroy(mask);
    } else {
      cairo_paint(cr);
    }
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, view.alpha());
  }
  cairo_restore(cr);
}

void UIViewRenderer::renderContent(UIView& view, cairo_t* cr) {
  CALayer& layer = view.layer();
  const CGRect b = view.bounds();
  // Drawn before the clip below, since a shadow reaches beyond the bounds.
  drawShadow(layer, cr, b);
  cairo_save(cr);
  view.drawLayerContent(cr);
  if (layer.masksToBounds()) {
    roundedRectPath(cr, b, layer.cornerRadius(), layer.maskedCorners());
    cairo_clip(cr);
  }
  // Copied before drawRect runs, so sublayers it adds don't show until the next picture.
  auto sublayers = byZ(layer.sublayers(), [](const auto& l) { return l->zPosition(); });
  for (auto& sub : sublayers) {
    if (sub->zPosition() < 0) renderLayer(*sub, cr);
  }
  UIGraphicsPushContext(cr);
  saveState(cr);
  view.drawRect(b);
  restoreState(cr);
  UIGraphicsPopContext();
  for (auto& sub : sublayers) {
    if (sub->zPosition() >= 0) renderLayer(*sub, cr);
  }
  for (auto& sub : view.subviewsInDrawingOrder()) {
    cairo_save(cr);
    // renderView doesn't apply a view's own position, so the placement is done here.
    const cairo_matrix_t m = toMatrix(sub->transformToSuperview());
    cairo_transform(cr, &m);
    renderView(*sub, cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
  // Drawn after the restore, so it is free of the masksToBounds clip above and lies over the
  // subviews.
  drawBorder(layer, cr, b);
}

void UIView::drawLayerContent(CGContextRef ctx) {
  drawBackground(*layer_, ctx, bounds());
  drawContents(*layer_, ctx, bounds());
}

bool UIView::drawViewHierarchyInRect(const CGRect& rect) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  const CGRect b = bounds();
  // Empty bounds would also make the scale below divide by zero.
  if (!ctx || b.size.width <= 0 || b.size.height <= 0) return false;
  cairo_save(ctx);
  cairo_translate(ctx, rect.origin.x, rect.origin.y);
  // Bounds of 100 by 50 drawn into a rect of 200 by 100 are scaled by 2, and the bounds origin
  // lands on the rect's origin.
  cairo_scale(ctx, rect.size.width / b.size.width, rect.size.height / b.size.height);
  cairo_translate(ctx, -b.origin.x, -b.origin.y);
  renderInContext(ctx);
  cairo_restore(ctx);
  return true;
}

std::shared_ptr<UIImage> UIView::snapshotImage(CGFloat scale) {
  const CGRect b = bounds();
  if (b.size.width <= 0 || b.size.height <= 0) return nullptr;
  UIGraphicsBeginImageContextWithOptions(b.size, false, scale);
  // Draws into the context just opened, which is now the current one; the image has to be taken
  // before that context is ended.
  drawViewHierarchyInRect(CGRectMake(0, 0, b.size.width, b.size.height));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

bool UIView::renderToPNG(const std::string& path, CGFloat scale) {
  auto image = snapshotImage(scale);
  if (!image) return false;
  return cairo_surface_write_to_png(image->surface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void UIView::renderInContext(CGContextRef ctx) {
  if (!ctx) return;
  layoutIfNeeded();
  UIViewRenderer::render(*this, ctx);
}
