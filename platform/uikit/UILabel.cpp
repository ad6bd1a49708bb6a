/*
 * Measures and draws a label's text, plain or attributed. Both paths take the text from content()
 * and build their layout through requestFor, so a measured size and the drawn result rest on the
 * same settings. When attributed_ holds a value it wins over text_, and font, colour, alignment
 * and line breaking are passed along as defaults. A layout width of 0 is used where a line should
 * run to its natural length.
 */
#include "platform/uikit/UILabel.h"

#include <cmath>

#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UIGraphics.h"

using text_system::LayoutRequest;
using text_system::TextLayout;

namespace {
CGFloat ceilToPixel(CGFloat v) {
  const CGFloat scale = UIView::defaultScale();
  // At scale 2, 10.2 becomes 20.4, then 21, then 10.5. The small subtraction stops rounding noise,
  // such as 20.0000000002, from adding a whole pixel.
  return std::ceil(v * scale - 1e-9) / scale;
}

LayoutRequest requestFor(const NSAttributedString& text, const UIFont& font, const UIColor& color, CGFloat width,
                         long lines, NSTextAlignment alignment, NSLineBreakMode mode) {
  LayoutRequest r;
  // The request keeps a pointer, so the text must outlive its use; callers hold it in a local for
  // that reason.
  r.text = &text;
  r.defaultFont = font;
  r.defaultColor = color;
  r.width = width;
  r.numberOfLines = static_cast<int>(lines);
  // A paragraph style inside attributed text wins over the label's own settings.
  if (!text.attributesAtIndex(0).paragraphStyle) {
    // Only the style at the first character is looked at, and it decides for the whole text. Index
    // 0 needs a character, which is why callers return early on empty text.
    r.overrideAlignment = true;
    r.alignment = alignment;
    r.overrideLineBreak = true;
    r.lineBreakMode = mode;
  }
  return r;
}
}  // namespace

UILabel::UILabel() {
  setUserInteractionEnabled(false);
  setBackgroundColor(UIColor::clearColor());
  setOpaque(false);
}

std::string UILabel::text() const { return attributed_ ? attributed_->string() : text_; }

void UILabel::setText(const std::string& text) {
  // Attributed text left in place would hide the new string, as text() and content() prefer it.
  attributed_.reset();
  text_ = text;
  setNeedsDisplay();
  setNeedsLayout();
}

NSAttributedString UILabel::attributedText() const {
  if (attributed_) return *attributed_;
  NSAttributeDictionary attrs;
  attrs.font = font_;
  attrs.foregroundColor = textColor_;
  return NSAttributedString(text_, attrs);
}

void UILabel::setAttributedText(const NSAttributedString& text) {
  attributed_ = text;
  text_ = text.string();
  setNeedsDisplay();
  setNeedsLayout();
}

void UILabel::setFont(const UIFont& font) {
  font_ = font;
  setNeedsDisplay();
}
void UILabel::setTextColor(const UIColor& color) {
  textColor_ = color;
  setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}
void UILabel::setLineBreakMode(NSLineBreakMode mode) {
  lineBreakMode_ = mode;
  setNeedsDisplay();
}
void UILabel::setNumberOfLines(long lines) {
  // Negative counts become 0, which means any number of lines.
  numberOfLines_ = lines < 0 ? 0 : lines;
  setNeedsDisplay();
}
void UILabel::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}
void UILabel::setEnabled(bool enabled) {
  enabled_ = enabled;
  setNeedsDisplay();
}
void UILabel::setAdjustsFontSizeToFitWidth(bool adjusts) {
  adjustsFontSize_ = adjusts;
  setNeedsDisplay();
}
void UILabel::setMinimumScaleFactor(CGFloat factor) { minimumScaleFactor_ = std::clamp(factor, 0.0, 1.0); }

// Unlike attributedText, plain text is wrapped without font or colour. The request's defaults can
// then apply, which is how the shrunken font and the highlighted or dimmed colour reach it.
NSAttributedString UILabel::content() const { return attributed_ ? *attributed_ : NSAttributedString(text_); }

CGSize UILabel::measure(CGFloat width, long lines, const UIFont& font) const {
  const NSAttributedString text = content();
  if (text.length() == 0) return CGSizeZero;
  const LayoutRequest r = requestFor(text, font, textColor_, width, lines, alignment_, lineBreakMode_);
  return TextLayout(r).size();
}

UIFont UILabel::fittingFont(CGFloat width) const {
  if (!adjustsFontSize_ || numberOfLines_ != 1 || width <= 0) return font_;
  const CGFloat natural = measure(0, 1, font_).width;
  if (natural <= width) return font_;
  // Text 200 wide in 150 gives 0.75, so 17 points become 12.75. In 80 the ratio 0.4 is raised to
  // the floor of 0.5, which stands in for an unset minimum, and the text still overflows at 8.5
  // points.
  const CGFloat factor = std::max(minimumScaleFactor_ > 0 ? minimumScaleFactor_ : 0.5, width / natural);
  return font_.fontWithSize(font_.pointSize() * factor);
}

CGSize UILabel::sizeThatFits(const CGSize& size) const {
  // A one-line label ignores the offered width and may answer with more. It measures with the full
  // font, so the size is what the text wants before any shrinking.
  const CGFloat width = numberOfLines_ == 1 ? 0 : size.width;
  const CGSize s = measure(width, numberOfLines_, font_);
  return {ceilToPixel(s.width), ceilToPixel(s.height)};
}

CGSize UILabel::intrinsicContentSize() const {
  // With no preferred width set, this is 0 and a multi-line label is measured unwrapped too.
  const CGFloat width = numberOfLines_ == 1 ? 0 : preferredMaxLayoutWidth_;
  const CGSize s = measure(width, numberOfLines_, font_);
  return {ceilToPixel(s.width), ceilToPixel(s.height)};
}

CGRect UILabel::textRectForBounds(const CGRect& bounds, long lines) const {
  // Uses the shrunken font, as drawing does, so the rectangle matches the text that will be
  // painted.
  const CGSize s = measure(bounds.size.width, lines, fittingFont(bounds.size.width));
  return CGRectMake(bounds.origin.x, bounds.origin.y, std::min(s.width, bounds.size.width),
                    std::min(s.height, bounds.size.height));
}

void UILabel::drawTextInRect(const CGRect& rect) {
  const NSAttributedString text = content();
  if (text.length() == 0) return;
  UIColor color = textColor_;
  // A clear highlight colour counts as none set, and the normal colour stays.
  if (highlighted_ && !highlightedTextColor_.isClear()) color = highlightedTextColor_;
  // Dimming comes after the highlight choice so that it applies to either colour. It scales the
  // alpha already there: 0.5 becomes 0.22.
  if (!enabled_) color = color.colorWithAlphaComponent(color.alpha() * 0.44);
  LayoutRequest r = requestFor(text, fittingFont(rect.size.width), color, rect.size.width, numberOfLines_,
                               alignment_, lineBreakMode_);
  r.height = rect.size.height;
  TextLayout layout(r);
  // Vertically centred in the rectangle, as the platform places label text.
  const CGFloat y = rect.origin.y + (rect.size.height - layout.size().height) / 2;
  // Text taller than the rectangle starts at its top: 30 in a height of 20 would centre at -5 and
  // lose the beginning of the first line.
  layout.draw(UIGraphicsGetCurrentContext(), {rect.origin.x, std::max(rect.origin.y, y)});
}

// Drawing goes through the virtual call, so a subclass can move or inset its text by overriding
// drawTextInRect alone.
void UILabel::drawRect(const CGRect& rect) { drawTextInRect(rect); }
