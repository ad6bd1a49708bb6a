/*
 * Carries the platform's drawing state and shapes over to Cairo. A stack of graphics states is
 * attached to each Cairo context and moves in step with Cairo's own save and restore. Filling and
 * stroking read the top entry, cast the shadow first and then paint the path over it, which
 * consumes the path.
 */
#include "platform/uikit/CairoSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/uikit/CALayer.h"

namespace cairo_support {

void setSource(cairo_t* cr, const UIColor& color, double alphaFactor) {
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha() * alphaFactor);
}

void roundedRectPath(cairo_t* cr, const CGRect& rect, CGFloat radius, unsigned corners) {
  const CGRect r = CGRectStandardize(rect);
  const CGFloat x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  // The clamp keeps neighbouring arcs from overlapping: a 100 by 20 rectangle with radius 30 gets
  // 10. A negative radius becomes 0 and takes the plain rectangle branch.
  const CGFloat rad = std::max<CGFloat>(0, std::min({radius, w / 2, h / 2}));
  if (rad <= 0 || corners == 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  auto radiusAt = [&](unsigned corner) { return (corners & corner) ? rad : 0.0; };
  const CGFloat tl = radiusAt(UIRectCornerTopLeft), tr = radiusAt(UIRectCornerTopRight);
  const CGFloat br = radiusAt(UIRectCornerBottomRight), bl = radiusAt(UIRectCornerBottomLeft);
  // Starts a separate subpath, so the outline is added to whatever path the context already holds.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x + tl, y);
  cairo_line_to(cr, x + w - tr, y);
  // Cairo draws arcs by increasing angle, from the top of the circle to its right side here. A
  // square corner needs no arc because the lines already meet there.
  if (tr > 0) cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
  cairo_line_to(cr, x + w, y + h - br);
  if (br > 0) cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
  cairo_line_to(cr, x + bl, y + h);
  if (bl > 0) cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
  cairo_line_to(cr, x, y + tl);
  if (tl > 0) cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Both sides order the six values alike, so they pass straight through.
cairo_matrix_t toMatrix(const CGAffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

namespace {
// Cairo identifies user data by the address of the key, so its content is irrelevant.
const cairo_user_data_key_t kStateKey{};

// Created on first use with one default entry. Cairo owns it from then on and runs the deleter
// when the context is destroyed.
std::vector<GraphicsState>& stack(cairo_t* cr) {
  auto* s = static_cast<std::vector<GraphicsState>*>(cairo_get_user_data(cr, &kStateKey));
  if (!s) {
    s = new std::vector<GraphicsState>(1);
    cairo_set_user_data(cr, &kStateKey, s, [](void* p) { delete static_cast<std::vector<GraphicsState>*>(p); });
  }
  return *s;
}
}  // namespace

// The reference does not survive a save or restore, which may move or remove the entry.
GraphicsState& state(cairo_t* cr) { return stack(cr).back(); }

void saveState(cairo_t* cr) {
  auto& s = stack(cr);
  // The new entry starts as a copy, so saved settings stay in effect until changed.
  s.push_back(s.back());
  cairo_save(cr);
}

void restoreState(cairo_t* cr) {
  auto& s = stack(cr);
  if (s.size() <= 1) return;  // unbalanced: Cairo would turn the context into an error state
  s.pop_back();
  cairo_restore(cr);
}

namespace {
void castShadow(cairo_t* cr, const GraphicsState& gs, bool stroke) {
  if (gs.shadowColor.isClear()) return;
  // The path is copied because the shadow drawing replaces it, and Cairo's save and restore do not
  // cover the path.
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_save(cr);
  // Appending the copy under the shifted origin is what offsets the shadow.
  cairo_translate(cr, gs.shadowOffset.width, gs.shadowOffset.height);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  // Cairo has no blur: the shape itself, then a soft rim as wide as the blur around it.
  setSource(cr, gs.shadowColor, gs.alpha * (gs.shadowBlur > 0 ? 0.6 : 1));
  if (stroke) {
    cairo_stroke_preserve(cr);
  } else {
    cairo_fill_preserve(cr);
  }
  if (gs.shadowBlur > 0) {
    // The rim is centred on the outline: a fill with blur 8 reaches 4 outwards and 4 inwards. A
    // stroke adds the blur to its own line width.
    cairo_set_line_width(cr, (stroke ? cairo_get_line_width(cr) : 0) + gs.shadowBlur);
    setSource(cr, gs.shadowColor, gs.alpha * 0.25);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // Puts the original path back at its unshifted place for the caller's own fill or stroke.
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
}
}  // namespace

void fillPath(cairo_t* cr, bool evenOdd) {
  const GraphicsState& gs = state(cr);
  // Set before the shadow so that both shapes treat holes the same way.
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  castShadow(cr, gs, false);
  setSource(cr, gs.fill, gs.alpha);
  cairo_fill(cr);
}

void strokePath(cairo_t* cr) {
  const GraphicsState& gs = state(cr);
  castShadow(cr, gs, true);
  setSource(cr, gs.stroke, gs.alpha);
  cairo_stroke(cr);
}

}  // namespace cairo_support
