/*
 * Keeps a row of titled or pictured segments, tracks which one is selected, and draws them with
 * cairo. Hit testing, tracking and drawing all take their geometry from rectForSegmentAtIndex, so
 * what is drawn and what responds to touch agree. Inserting and removing segments also adjusts the
 * selected index so that it keeps naming the same segment. A touch is remembered when it begins
 * and compared with the segment under it when it ends; only a match can send value-changed.
 */
#include "platform/uikit/UISegmentedControl.h"

#include <cairo.h>

#include <algorithm>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UIGraphics.h"

// The frame is set after the segments are in, because the fitting width is multiplied by their
// number.
std::shared_ptr<UISegmentedControl> UISegmentedControl::createWithItems(const std::vector<std::string>& titles) {
  auto control = create();
  for (const auto& title : titles) control->insertSegmentWithTitle(title, control->numberOfSegments());
  control->setFrame(CGRectMake(0, 0, control->sizeThatFits(CGSizeZero).width, 29));
  return control;
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
  // The sign is tested before the cast, since a negative index turned unsigned would become a huge
  // number.
  selected_ = index >= 0 && static_cast<std::size_t>(index) < segments_.size() ? index : UISegmentedControlNoSegment;
  setNeedsDisplay();
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, std::size_t index, bool) {
  // An index past the end appends instead of failing.
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(index), Segment{title, nullptr, true, 0});
  // A segment inserted at or before the selected one pushes it right: with 1 selected, inserting
  // at 0 or 1 makes it 2, and inserting at 2 leaves it. No selection is -1, which is below every
  // index and so stays put.
  if (selected_ >= static_cast<long>(index)) ++selected_;
  setNeedsDisplay();
}

void UISegmentedControl::insertSegmentWithImage(std::shared_ptr<UIImage> image, std::size_t index, bool) {
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(index), Segment{"", std::move(image), true, 0});
  if (selected_ >= static_cast<long>(index)) ++selected_;
  setNeedsDisplay();
}

void UISegmentedControl::removeSegmentAtIndex(std::size_t index, bool) {
  if (index >= segments_.size()) return;
  segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
  // Removing the selected segment clears the selection rather than passing it to a neighbour.
  // Removing an earlier one shifts it: with 2 selected, removing 0 makes it 1.
  if (selected_ == static_cast<long>(index)) {
    selected_ = UISegmentedControlNoSegment;
  } else if (selected_ > static_cast<long>(index)) {
    --selected_;
  }
  setNeedsDisplay();
}

void UISegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = UISegmentedControlNoSegment;
  setNeedsDisplay();
}

void UISegmentedControl::setTitle(const std::string& title, std::size_t segment) {
  if (segment >= segments_.size()) return;
  segments_[segment].title = title;
  // A segment shows either a title or an image, so setting one clears the other; setImage does the
  // reverse.
  segments_[segment].image.reset();
  setNeedsDisplay();
}

std::string UISegmentedControl::titleForSegmentAtIndex(std::size_t segment) const {
  return segment < segments_.size() ? segments_[segment].title : "";
}

void UISegmentedControl::setImage(std::shared_ptr<UIImage> image, std::size_t segment) {
  if (segment >= segments_.size()) return;
  segments_[segment].image = std::move(image);
  segments_[segment].title.clear();
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UISegmentedControl::imageForSegmentAtIndex(std::size_t segment) const {
  return segment < segments_.size() ? segments_[segment].image : nullptr;
}

void UISegmentedControl::setEnabled(bool enabled, std::size_t segment) {
  if (segment >= segments_.size()) return;
  segments_[segment].enabled = enabled;
  setNeedsDisplay();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(std::size_t segment) const {
  return segment < segments_.size() && segments_[segment].enabled;
}

void UISegmentedControl::setWidth(CGFloat width, std::size_t segment) {
  if (segment >= segments_.size()) return;
  // Negative widths become 0, which puts the segment back among those sharing the free space.
  segments_[segment].width = std::max<CGFloat>(0, width);
  setNeedsDisplay();
}

CGFloat UISegmentedControl::widthForSegmentAtIndex(std::size_t segment) const {
  return segment < segments_.size() ? segments_[segment].width : 0;
}

void UISegmentedControl::setTitleTextAttributes(const NSAttributeDictionary& attributes, unsigned state) {
  titleAttributes_[state] = attributes;
  setNeedsDisplay();
}

// Looks up exactly the state asked for, with no fallback to the normal state; a state never set
// gives empty attributes.
NSAttributeDictionary UISegmentedControl::titleTextAttributesForState(unsigned state) const {
  auto it = titleAttributes_.find(state);
  return it == titleAttributes_.end() ? NSAttributeDictionary() : it->second;
}

// Fixed widths are taken first and the rest is split evenly among segments of width 0. In a
// control 320 wide with widths 120, 0 and 0, each flexible segment gets 100 and the last one
// starts at 220.
CGRect UISegmentedControl::rectForSegmentAtIndex(std::size_t segment) const {
  const CGRect b = bounds();
  if (segment >= segments_.size()) return CGRectZero;
  CGFloat fixed = 0;
  std::size_t flexible = 0;
  for (const Segment& s : segments_) {
    if (s.width > 0) {
      fixed += s.width;
    } else {
      ++flexible;
    }
  }
  // With no flexible segments the division is skipped, and when the fixed widths exceed the
  // control the flexible ones shrink to 0 instead of going negative.
  const CGFloat share = flexible > 0 ? std::max<CGFloat>(0, b.size.width - fixed) / flexible : 0;
  CGFloat x = b.origin.x;
  for (std::size_t i = 0; i < segment; ++i) x += segments_[i].width > 0 ? segments_[i].width : share;
  const CGFloat w = segments_[segment].width > 0 ? segments_[segment].width : share;
  return CGRectMake(x, b.origin.y, w, b.size.height);
}

long UISegmentedControl::segmentAtPoint(const CGPoint& point) const {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (CGRectContainsPoint(rectForSegmentAtIndex(i), point)) return static_cast<long>(i);
  }
  return UISegmentedControlNoSegment;
}

bool UISegmentedControl::beginTracking(const CGPoint& location, UIEvent*) {
  touched_ = segmentAtPoint(location);
  // The no-segment test must come first, because -1 cannot be used as a subscript. A disabled
  // segment refuses the touch.
  return touched_ != UISegmentedControlNoSegment && segments_[static_cast<std::size_t>(touched_)].enabled;
}

void UISegmentedControl::endTracking(const CGPoint& location, UIEvent*) {
  const long segment = segmentAtPoint(location);
  // The remembered segment is copied and cleared up front, so every way out below, including the
  // action handlers, leaves no stale touch behind.
  const long touched = touched_;
  touched_ = UISegmentedControlNoSegment;
  if (segment != touched || segment == UISegmentedControlNoSegment) return;
  // A momentary control reports each completed tap, even on the same segment twice, and leaves the
  // stored selection alone. Handlers are therefore not told through selectedSegmentIndex which
  // segment was tapped.
  if (momentary_) {
    sendActionsForControlEvents(UIControlEventValueChanged);
    setNeedsDisplay();
    return;
  }
  if (segment == selected_) return;
  // The selection is stored before the actions are sent, so handlers read the new index.
  selected_ = segment;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventValueChanged);
}

// Sizes all segments for the widest content plus 20: three segments whose widest title measures 40
// give 180. The default font matches the one used in drawRect, so titles are measured as they are
// drawn.
CGSize UISegmentedControl::sizeThatFits(const CGSize&) const {
  NSAttributeDictionary attrs = titleTextAttributesForState(UIControlStateNormal);
  if (!attrs.font) attrs.font = UIFont::systemFontOfSize(13);
  CGFloat widest = 0;
  for (const Segment& s : segments_) {
    const CGFloat w = s.image ? s.image->size().width : NSStringDrawing::sizeWithAttributes(s.title, attrs).width;
    widest = std::max(widest, w);
  }
  return {(widest + 20) * static_cast<CGFloat>(segments_.size()), 29};
}

void UISegmentedControl::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr || segments_.empty()) return;
  const UIColor tint = tintColor();
  // A line one unit wide is centred on its path, so the half-unit inset keeps the outer border
  // within the bounds.
  const CGRect b = CGRectInset(bounds(), 0.5, 0.5);
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const CGRect r = rectForSegmentAtIndex(i);
    const bool selected = static_cast<long>(i) == selected_ && !momentary_;
    cairo_save(cr);
    // The clip gives the fill of the first and last segments the control's rounded corners. Saving
    // and restoring around it keeps the clip from affecting the separators and titles that follow.
    cairo_support::roundedRectPath(cr, b, 4, UIRectCornerAllCorners);
    cairo_clip(cr);
    if (selected) {
      cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
      cairo_support::setSource(cr, tint);
      cairo_fill(cr);
    }
    cairo_restore(cr);
    // Each segment after the first draws the line on its left edge, so neighbours share one
    // separator.
    if (i > 0) {
      cairo_move_to(cr, r.origin.x, b.origin.y);
      cairo_line_to(cr, r.origin.x, CGRectGetMaxY(b));
      cairo_support::setSource(cr, tint);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    const Segment& s = segments_[i];
    if (s.image) {
      const CGSize is = s.image->size();
      UIGraphicsPushContext(cr);
      s.image->drawInRect(CGRectMake(CGRectGetMidX(r) - is.width / 2, CGRectGetMidY(r) - is.height / 2, is.width, is.height));
      UIGraphicsPopContext();
      continue;
    }
    NSAttributeDictionary attrs = titleTextAttributesForState(UIControlStateNormal);
    // The normal attributes are the base and the selected ones are merged in, so the selected
    // state need only give what differs.
    if (selected) attrs.merge(titleTextAttributesForState(UIControlStateSelected));
    if (!attrs.font) attrs.font = UIFont::systemFontOfSize(13);
    // Without a colour in the attributes, the title is white on the filled segment and tinted
    // elsewhere.
    UIColor color = attrs.foregroundColor.value_or(selected ? UIColor::whiteColor() : tint);
    // Fading multiplies the colour's own alpha, so a title at 0.5 is drawn at 0.2 when its segment
    // or the whole control is disabled.
    if (!s.enabled || !isEnabled()) color = color.colorWithAlphaComponent(color.alpha() * 0.4);
    const NSAttributedString title(s.title, attrs);
    text_system::LayoutRequest req;
    req.text = &title;
    req.defaultColor = color;
    // Leaves 2 on each side, matching the x offset in the draw call; a longer title is cut at its
    // tail.
    req.width = r.size.width - 4;
    req.numberOfLines = 1;
    req.overrideAlignment = true;
    req.alignment = NSTextAlignmentCenter;
    req.overrideLineBreak = true;
    req.lineBreakMode = NSLineBreakByTruncatingTail;
    text_system::TextLayout layout(req);
    layout.draw(cr, {r.origin.x + 2, CGRectGetMidY(r) - layout.size().height / 2});
  }
  // The border comes last so that the selected segment's fill does not cover it.
  cairo_support::roundedRectPath(cr, b, 4, UIRectCornerAllCorners);
  cairo_support::setSource(cr, tint);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}
