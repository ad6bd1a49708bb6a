/*
 * Keeps the text as it was set in plain_ and shows a styled copy in which the links stand out.
 * Changes of text, links, link colour or pressed link end in restyle, which rebuilds that copy
 * from plain_, so old styling disappears simply by not being applied again. A touch that begins on
 * a link is held in active_ until it ends or is cancelled; without one, touch events are passed to
 * UILabel.
 */
#include "platform/uikit/LinkLabel.h"

#include <algorithm>

#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UITouch.h"

LinkLabel::LinkLabel() { setUserInteractionEnabled(true); }

void LinkLabel::setText(const std::string& text) {
  added_.clear();
  active_.reset();
  UILabel::setText(text);
  // Read back after UILabel has taken the text, so plain_ is the attributed form the label itself
  // reports.
  plain_ = UILabel::attributedText();
  restyle();
}

void LinkLabel::setAttributedText(const NSAttributedString& text) {
  added_.clear();
  active_.reset();
  plain_ = text;
  restyle();
}

void LinkLabel::addLinkToURL(const std::string& url, NSRange range) {
  if (range.location >= plain_.length()) return;
  // In a text of 10 units, {8, 5} becomes {8, 2}; a start at or past the end was already ignored.
  range.length = std::min(range.length, plain_.length() - range.location);
  added_.push_back({range, url});
  restyle();
}

std::vector<LinkLabel::Link> LinkLabel::links() const {
  std::vector<Link> out = added_;
  // Each run with a link gives its own entry, so a link whose font changes midway is listed,
  // highlighted and tapped as two.
  for (const auto& run : plain_.runs()) {
    if (run.attributes.link) out.push_back({run.range, *run.attributes.link});
  }
  std::sort(out.begin(), out.end(),
            [](const Link& a, const Link& b) { return a.range.location < b.range.location; });
  return out;
}

void LinkLabel::setLinkColor(const UIColor& color) {
  linkColor_ = color;
  restyle();
}

NSAttributedString LinkLabel::styledText() const {
  NSMutableAttributedString text(plain_);
  for (const auto& link : links()) {
    NSAttributeDictionary look;
    look.foregroundColor = linkColor_;
    look.underlineStyle = NSUnderlineStyleSingle;
    if (active_ && active_->range == link.range)
      look.backgroundColor = linkColor_.colorWithAlphaComponent(0.2);
    text.addAttributes(look, link.range);
  }
  return text;
}

void LinkLabel::restyle() {
  // The base class version is called on purpose: the label's own setter would store the styled
  // text in plain_ and call restyle again without end.
  UILabel::setAttributedText(styledText());
  setNeedsDisplay();
}

void LinkLabel::drawTextInRect(const CGRect& rect) { UILabel::drawTextInRect(rect); }

std::optional<LinkLabel::Link> LinkLabel::linkAtPoint(const CGPoint& point) const {
  const auto all = links();
  if (all.empty()) return std::nullopt;
  // Lay the text out as the label draws it: across the bounds, centred vertically.
  const NSAttributedString text = attributedText();
  text_system::LayoutRequest request;
  // The request only points at the text, so the local copy has to outlive the layout.
  request.text = &text;
  request.defaultFont = font();
  request.defaultColor = textColor();
  request.width = bounds().size.width;
  request.height = bounds().size.height;
  request.numberOfLines = static_cast<int>(numberOfLines());
  // The label's alignment and line break mode apply only when the text doesn't start with its own
  // paragraph style. Index 0 exists, because a link needs text.
  if (!text.attributesAtIndex(0).paragraphStyle) {
    request.overrideAlignment = true;
    request.alignment = textAlignment();
    request.overrideLineBreak = true;
    request.lineBreakMode = lineBreakMode();
  }
  const text_system::TextLayout layout(request);
  // With 100 points of height and a 40 point layout, top is 30, so a touch at y 35 falls on y 5 of
  // the text. Text taller than the label starts at 0.
  const CGFloat top = std::max<CGFloat>(0, (bounds().size.height - layout.size().height) / 2);
  const std::size_t index = layout.characterIndexAtPoint({point.x, point.y - top});
  if (index == NSNotFound) return std::nullopt;
  for (const auto& link : all) {
    if (index >= link.range.location && index - link.range.location < link.range.length) return link;
  }
  return std::nullopt;
}

void LinkLabel::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  active_ = linkAtPoint(touches.front()->locationInView(this));
  if (!active_) {
    UILabel::touchesBegan(touches, event);
    return;
  }
  restyle();
}

void LinkLabel::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (!active_) UILabel::touchesMoved(touches, event);
}

void LinkLabel::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (!active_) {
    UILabel::touchesEnded(touches, event);
    return;
  }
  // Copied because active_ is cleared, and the highlight with it, before the release point is
  // tested.
  const Link pressed = *active_;
  active_.reset();
  restyle();
  const auto here = linkAtPoint(touches.front()->locationInView(this));
  if (!here || !(here->range == pressed.range)) return;
  // Either callback may drop the last other reference to the label, and handler_ is still read
  // after the delegate returns.
  auto keep = shared();
  if (auto d = delegate()) d->didSelectLinkWithURL(*this, pressed.url);
  if (handler_) handler_(pressed.url);
}

void LinkLabel::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  if (!active_) {
    UILabel::touchesCancelled(touches, event);
    return;
  }
  active_.reset();
  restyle();
}
