/*
 * Turns drags of a round thumb into a value between a minimum and a maximum, and draws the track
 * and thumb for that value. thumbRectForBounds maps the value to a position and valueAt maps a
 * touch back, both using the track width less one thumb as the travel. Tracking goes through
 * setValue, which limits the value and asks for a redraw but sends no event; the tracking methods
 * send value-changed themselves.
 */
#include "platform/uikit/UISlider.h"

#include <cairo.h>

#include <algorithm>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

namespace {
constexpr CGFloat kThumbSize = 28;
constexpr CGFloat kTrackHeight = 2;
// The thumb answers a little beyond its edge, as a fingertip is wider than it.
constexpr CGFloat kThumbSlop = 10;
}  // namespace

void UISlider::setValue(float value, bool) {
  // std::clamp needs its lower bound not to exceed its upper one, which the inner maximum ensures.
  value_ = std::clamp(value, minimumValue_, std::max(minimumValue_, maximumValue_));
  setNeedsDisplay();
}

void UISlider::setMinimumValue(float value) {
  minimumValue_ = value;
  // The limit just set wins and drags the other along. From a range of 0 to 1, a minimum of 5
  // makes the maximum 5, and the setValue below then lifts the value to 5.
  if (maximumValue_ < minimumValue_) maximumValue_ = minimumValue_;
  setValue(value_);
}

void UISlider::setMaximumValue(float value) {
  maximumValue_ = value;
  if (minimumValue_ > maximumValue_) minimumValue_ = maximumValue_;
  setValue(value_);
}

UIColor UISlider::minimumTrackTintColor() const { return minimumTrackTintColor_.value_or(tintColor()); }

void UISlider::setMinimumTrackTintColor(const UIColor& color) {
  minimumTrackTintColor_ = color;
  setNeedsDisplay();
}

void UISlider::setMaximumTrackTintColor(const UIColor& color) {
  maximumTrackTintColor_ = color;
  setNeedsDisplay();
}

CGRect UISlider::trackRectForBounds(const CGRect& b) const {
  return CGRectMake(b.origin.x, CGRectGetMidY(b) - kTrackHeight / 2, b.size.width, kTrackHeight);
}

// On a track 128 wide the thumb can travel 100, so 0.25 in a range of 0 to 1 puts its left edge at
// 25 and its centre at 39. An empty range keeps it at the left end.
CGRect UISlider::thumbRectForBounds(const CGRect& b, const CGRect& track, float value) const {
  const float span = maximumValue_ - minimumValue_;
  const CGFloat share = span > 0 ? (value - minimumValue_) / span : 0;
  const CGFloat x = track.origin.x + share * std::max<CGFloat>(0, track.size.width - kThumbSize);
  return CGRectMake(x, CGRectGetMidY(b) - kThumbSize / 2, kThumbSize, kThumbSize);
}

// Places the thumb's centre under the finger: on that same track, x 39 gives (39 - 14) / 100 =
// 0.25. The travel is at least 1 to avoid dividing by zero, and touches beyond the ends give the
// limits.
float UISlider::valueAt(CGFloat x) const {
  const CGRect track = trackRectForBounds(bounds());
  const CGFloat usable = std::max<CGFloat>(1, track.size.width - kThumbSize);
  const CGFloat share = std::clamp((x - track.origin.x - kThumbSize / 2) / usable, 0.0, 1.0);
  return minimumValue_ + static_cast<float>(share) * (maximumValue_ - minimumValue_);
}

bool UISlider::beginTracking(const CGPoint& location, UIEvent*) {
  const CGRect b = bounds();
  const CGRect thumb = thumbRectForBounds(b, trackRectForBounds(b), value_);
  // Cleared for each touch, so a drag that changes nothing does not report an earlier drag's
  // change.
  changedWhileTracking_ = false;
  return CGRectContainsPoint(CGRectInset(thumb, -kThumbSlop, -kThumbSlop), location);
}

bool UISlider::continueTracking(const CGPoint& location, UIEvent*) {
  const float next = valueAt(location.x);
  if (next != value_) {
    setValue(next);
    changedWhileTracking_ = true;
    if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
  }
  // Keeps tracking even when the finger leaves the slider; only the horizontal position matters.
  return true;
}

void UISlider::endTracking(const CGPoint& location, UIEvent* event) {
  // The lifting position is applied first, so the final event of a non-continuous slider carries
  // the last value.
  continueTracking(location, event);
  if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(UIControlEventValueChanged);
}

CGSize UISlider::sizeThatFits(const CGSize& size) const { return {size.width, 31}; }

void UISlider::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  const CGRect b = bounds();
  const CGRect track = trackRectForBounds(b);
  const CGRect thumb = thumbRectForBounds(b, track, value_);
  // The two track colours meet at the thumb's centre, where the thumb drawn later covers the join.
  const CGFloat split = CGRectGetMidX(thumb);
  cairo_support::roundedRectPath(cr, CGRectMake(track.origin.x, track.origin.y, split - track.origin.x, track.size.height),
                                 1, UIRectCornerAllCorners);
  cairo_support::setSource(cr, minimumTrackTintColor());
  cairo_fill(cr);
  cairo_support::roundedRectPath(cr, CGRectMake(split, track.origin.y, CGRectGetMaxX(track) - split, track.size.height),
                                 1, UIRectCornerAllCorners);
  cairo_support::setSource(cr, maximumTrackTintColor_);
  cairo_fill(cr);
  cairo_new_sub_path(cr);
  // Radius 13.5 plus half of the 0.5 outline reaches 13.75, inside the thumb's half size of 14.
  cairo_arc(cr, CGRectGetMidX(thumb), CGRectGetMidY(thumb), kThumbSize / 2 - 0.5, 0, 2 * M_PI);
  cairo_support::setSource(cr, UIColor::whiteColor());
  // The path is kept after filling because the outline below strokes the same circle.
  cairo_fill_preserve(cr);
  cairo_support::setSource(cr, UIColor::colorWithWhite(0, 0.2));
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}
