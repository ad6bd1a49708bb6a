/*
 * Draws an on/off switch with cairo and flips it when a touch ends on or near it. The state and
 * colour setters only store a value and ask for a redraw, and drawRect derives the whole picture
 * from those fields. The value-changed event is sent from the end of a touch, after the new state
 * is stored, so handlers read the new value.
 */
#include "platform/uikit/UISwitch.h"

#include <cairo.h>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

namespace {
constexpr CGSize kSwitchSize{51, 31};
}  // namespace

// The animated flag is ignored: the thumb jumps to its new side at the next redraw.
void UISwitch::setOn(bool on, bool) {
  on_ = on;
  setNeedsDisplay();
}

void UISwitch::setOnTintColor(const UIColor& color) {
  onTintColor_ = color;
  setNeedsDisplay();
}

void UISwitch::setThumbTintColor(const UIColor& color) {
  thumbTintColor_ = color;
  setNeedsDisplay();
}

void UISwitch::setFrame(const CGRect& frame) {
  // The platform keeps a switch at its own size whatever frame it is given.
  UIControl::setFrame(CGRectMake(frame.origin.x, frame.origin.y, kSwitchSize.width, kSwitchSize.height));
}

CGSize UISwitch::sizeThatFits(const CGSize&) const { return kSwitchSize; }

void UISwitch::endTracking(const CGPoint& location, UIEvent*) {
  // The negative inset grows the 51 × 31 bounds by 70 points on each side, to 191 × 171, so a
  // finger that slid off a little still flips the switch. Further out nothing changes and no event
  // is sent.
  if (!CGRectContainsPoint(CGRectInset(bounds(), -70, -70), location)) return;
  setOn(!on_, true);
  sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISwitch::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  const CGRect b = bounds();
  const CGFloat radius = b.size.height / 2;
  cairo_support::roundedRectPath(cr, CGRectInset(b, 0.5, 0.5), radius, UIRectCornerAllCorners);
  if (on_) {
    // Being disabled shows only in the on state, as a half-transparent track.
    cairo_support::setSource(cr, onTintColor_, isEnabled() ? 1 : 0.5);
    cairo_fill(cr);
  } else {
    cairo_support::setSource(cr, UIColor::colorWithWhite(0.9, 1));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
  // The thumb keeps a 2-point margin: with a height of 31 it is 27 across, starting at x = 2 when
  // off and at 51 - 2 - 27 = 22 when on.
  const CGFloat d = b.size.height - 4;
  const CGFloat x = on_ ? CGRectGetMaxX(b) - 2 - d : b.origin.x + 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + d / 2, CGRectGetMidY(b), d / 2, 0, 2 * M_PI);
  cairo_support::setSource(cr, thumbTintColor_);
  // Preserving the path lets the same circle be outlined below; a plain fill would clear it.
  cairo_fill_preserve(cr);
  cairo_support::setSource(cr, UIColor::colorWithWhite(0, 0.15));
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}
