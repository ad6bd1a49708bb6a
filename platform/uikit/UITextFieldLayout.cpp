/*
 * Places and draws the contents of a text field with Cairo. updateAccessoryViews decides which of
 * the clear button and side views are visible, and the rectangle methods use that to work out the
 * room left for text. drawRect then paints the border, the text or placeholder, and the caret.
 * editingScrollOffset is shared by the text and caret drawing, so both shift by the same amount
 * when a line is too wide.
 */
#include <cairo.h>

#include <algorithm>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UITextField.h"

using text_system::LayoutRequest;
using text_system::TextLayout;

namespace {
constexpr CGFloat kClearButtonSize = 19;
constexpr CGFloat kRoundedInset = 7;

// A grey disc with a white cross, the platform's clear-text look.
std::shared_ptr<UIImage> clearButtonImage() {
  // Drawn once, on first use, and shared by all fields. A scale of 0 asks for the screen's own
  // scale.
  static std::shared_ptr<UIImage> image = [] {
    const CGSize size{kClearButtonSize, kClearButtonSize};
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    UIColor::colorWithWhite(0.7, 1).setFill();
    UIBezierPath::bezierPathWithOvalInRect(CGRectInset(CGRectMake(0, 0, size.width, size.height), 2, 2)).fill();
    UIBezierPath cross;
    // The strokes run from 6.5 to 12.5, centred on 9.5, the middle of the 19-point image.
    cross.moveToPoint({6.5, 6.5});
    cross.addLineToPoint({12.5, 12.5});
    cross.moveToPoint({12.5, 6.5});
    cross.addLineToPoint({6.5, 12.5});
    cross.setLineWidth(1.5);
    UIColor::whiteColor().setStroke();
    cross.stroke();
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
  }();
  return image;
}
}  // namespace

void UITextField::initWithFrame(const CGRect& frame) {
  UIControl::initWithFrame(frame);
  setContentVerticalAlignment(UIControlContentVerticalAlignmentCenter);
  clearButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  clearButton_->setImage(clearButtonImage(), UIControlStateNormal);
  clearButton_->setAccessibilityLabel("清除文本");
  clearButton_->setHidden(true);
  // The field owns the button and the button owns this closure, so a strong reference would keep
  // both alive for good. weak_from_this is empty until a shared_ptr owns the field, so this cannot
  // run from a constructor.
  std::weak_ptr<UIResponder> weak = weak_from_this();
  clearButton_->addAction(
      [weak](UIControl&) {
        if (auto self = std::static_pointer_cast<UITextField>(weak.lock())) self->clearText();
      },
      UIControlEventTouchUpInside);
  addSubview(clearButton_);
}

void UITextField::setBorderStyle(UITextBorderStyle style) {
  borderStyle_ = style;
  // Fills in white only where no background was chosen; a colour that is already set stays.
  if (style == UITextBorderStyleRoundedRect && backgroundColor().isClear()) setBackgroundColor(UIColor::whiteColor());
  setNeedsDisplay();
  setNeedsLayout();
}

void UITextField::setClearButtonMode(UITextFieldViewMode mode) {
  clearButtonMode_ = mode;
  updateAccessoryViews();
}

void UITextField::setLeftView(std::shared_ptr<UIView> view) {
  // The old view leaves before the new one is added, so setting the same view again simply re-adds
  // it.
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  if (leftView_) addSubview(leftView_);
  // Applies the current mode to the new view. As the mode starts at never, the view stays hidden
  // until a mode is set.
  updateAccessoryViews();
}

void UITextField::setRightView(std::shared_ptr<UIView> view) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  if (rightView_) addSubview(rightView_);
  updateAccessoryViews();
}

void UITextField::setLeftViewMode(UITextFieldViewMode mode) {
  leftViewMode_ = mode;
  updateAccessoryViews();
}

void UITextField::setRightViewMode(UITextFieldViewMode mode) {
  rightViewMode_ = mode;
  updateAccessoryViews();
}

bool UITextField::showsForMode(UITextFieldViewMode mode) const {
  switch (mode) {
    case UITextFieldViewModeAlways: return true;
    case UITextFieldViewModeWhileEditing: return editing_;
    case UITextFieldViewModeUnlessEditing: return !editing_;
    default: return false;
  }
}

void UITextField::updateAccessoryViews() {
  if (!clearButton_) return;  // still constructing
  // The mode alone isn't enough: an empty field has nothing to clear.
  clearButton_->setHidden(!(hasText() && showsForMode(clearButtonMode_)));
  if (leftView_) leftView_->setHidden(!showsForMode(leftViewMode_));
  if (rightView_) rightView_->setHidden(!showsForMode(rightViewMode_));
  // Showing or hiding a view changes the room for text and the button's place.
  setNeedsLayout();
}

CGRect UITextField::leftViewRectForBounds(const CGRect& b) const {
  if (!leftView_) return CGRectZero;
  // The view keeps its own size; the field just decides its position, against the left edge and
  // centred vertically.
  const CGSize s = leftView_->frame().size;
  return CGRectMake(b.origin.x, CGRectGetMidY(b) - s.height / 2, s.width, s.height);
}

CGRect UITextField::rightViewRectForBounds(const CGRect& b) const {
  if (!rightView_) return CGRectZero;
  const CGSize s = rightView_->frame().size;
  return CGRectMake(CGRectGetMaxX(b) - s.width, CGRectGetMidY(b) - s.height / 2, s.width, s.height);
}

CGRect UITextField::clearButtonRectForBounds(const CGRect& b) const {
  // In bounds 200 wide the button spans 176 to 195; a visible right view 30 wide moves it to 146
  // to 165.
  CGFloat right = CGRectGetMaxX(b) - 5;
  if (rightView_ && !rightView_->isHidden()) right -= rightView_->frame().size.width;
  return CGRectMake(right - kClearButtonSize, CGRectGetMidY(b) - kClearButtonSize / 2, kClearButtonSize,
                    kClearButtonSize);
}

CGRect UITextField::textRectForBounds(const CGRect& b) const {
  CGFloat left = b.origin.x, right = CGRectGetMaxX(b);
  if (borderStyle_ != UITextBorderStyleNone) {
    left += kRoundedInset;
    right -= kRoundedInset;
  }
  // Takes the larger inset, not the sum: a left view 30 wide in a bordered field starts the text
  // at 30, not 37.
  if (leftView_ && !leftView_->isHidden()) left = std::max(left, CGRectGetMaxX(leftViewRectForBounds(b)));
  if (rightView_ && !rightView_->isHidden()) right = std::min(right, CGRectGetMinX(rightViewRectForBounds(b)));
  // Keeps 4 points clear of the button. With a border, bounds 200 wide and no side views, the text
  // runs from 7 to 172.
  if (clearButton_ && !clearButton_->isHidden()) right = std::min(right, CGRectGetMinX(clearButtonRectForBounds(b)) - 4);
  // Bounds too narrow for the insets give a width of 0 instead of a negative one.
  return CGRectMake(left, b.origin.y, std::max<CGFloat>(0, right - left), b.size.height);
}

void UITextField::layoutSubviews() {
  const CGRect b = bounds();
  if (leftView_) leftView_->setFrame(leftViewRectForBounds(b));
  if (rightView_) rightView_->setFrame(rightViewRectForBounds(b));
  clearButton_->setFrame(clearButtonRectForBounds(b));
}

CGSize UITextField::sizeThatFits(const CGSize&) const {
  NSAttributeDictionary attrs;
  attrs.font = font_;
  // Measures what is displayed, so a secure field is sized by its bullets and an empty one by its
  // placeholder.
  const CGSize text = NSStringDrawing::sizeWithAttributes(hasText() ? displayedText() : placeholder_, attrs);
  const CGFloat padding = borderStyle_ == UITextBorderStyleNone ? 0 : 2 * kRoundedInset;
  // The line height is the minimum, so a field without text or placeholder still has room for a
  // line.
  return {text.width + padding, std::max(text.height, font_.lineHeight()) + padding};
}

namespace {
constexpr CGFloat kCaretWidth = 2;

// Lays out a single line and centres it vertically in `rect`. The request holds a pointer to
// `text`, which therefore has to outlive the layout.
void drawLine(const NSAttributedString& text, const UIFont& font, const UIColor& color, NSTextAlignment alignment,
              const CGRect& rect, NSLineBreakMode lineBreak = NSLineBreakByTruncatingTail) {
  LayoutRequest r;
  r.text = &text;
  r.defaultFont = font;
  r.defaultColor = color;
  r.width = rect.size.width;
  r.numberOfLines = 1;
  r.overrideAlignment = true;
  r.alignment = alignment;
  r.overrideLineBreak = true;
  r.lineBreakMode = lineBreak;
  TextLayout layout(r);
  layout.draw(UIGraphicsGetCurrentContext(), {rect.origin.x, CGRectGetMidY(rect) - layout.size().height / 2});
}

CGFloat textWidth(const std::string& text, const UIFont& font) {
  NSAttributeDictionary attrs;
  attrs.font = font;
  return NSStringDrawing::sizeWithAttributes(text, attrs).width;
}
}  // namespace

CGFloat UITextField::editingScrollOffset(const CGRect& rect) const {
  if (!editing_) return 0;
  // Measures the displayed string, since bullets and the real characters differ in width.
  const std::string shown = displayedText();
  if (textWidth(shown, font_) <= rect.size.width) return 0;
  // The line scrolls so that the caret stays in sight at the field's right edge.
  const CGFloat caret = textWidth(NSStringUtf16::substringToIndex(shown, model_.selection().location), font_);
  // With a field 100 wide and the caret at 150, the offset is 52 and the caret covers the last 2
  // points. A caret at 40 gives a negative value, so the line stays at its start.
  return std::max<CGFloat>(0, caret + kCaretWidth - rect.size.width);
}

void UITextField::drawTextInRect(const CGRect& rect) {
  if (editing_ && textWidth(displayedText(), font_) > rect.size.width) {
    // Editing a line longer than the field: the whole line, moved by the scroll, cut at the field.
    cairo_t* cr = UIGraphicsGetCurrentContext();
    if (!cr) return;
    // The clip hides the parts of the line that lie outside the field. Restoring lifts it again,
    // so the caret that drawRect paints next is not cut.
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    const CGFloat full = textWidth(displayedText(), font_) + kCaretWidth;
    const CGFloat offset = editingScrollOffset(rect);
    // Left alignment because the offset is measured from the start of the line. The rectangle is
    // as wide as the whole line, so no ellipsis replaces its end.
    drawLine(NSAttributedString(displayedText()), font_, textColor_, NSTextAlignmentLeft,
             CGRectMake(rect.origin.x - offset, rect.origin.y, full, rect.size.height), NSLineBreakByClipping);
    cairo_restore(cr);
    return;
  }
  drawLine(NSAttributedString(displayedText()), font_, textColor_, alignment_, rect);
}

void UITextField::drawPlaceholderInRect(const CGRect& rect) {
  // An attributed placeholder wins over the plain one; both are drawn with grey as the default
  // colour.
  const NSAttributedString text = attributedPlaceholder_ ? *attributedPlaceholder_ : NSAttributedString(placeholder_);
  drawLine(text, font_, UIColor::colorWithWhite(0.7, 1), alignment_, rect);
}

void UITextField::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  const CGRect b = bounds();
  if (cr && borderStyle_ != UITextBorderStyleNone) {
    const bool rounded = borderStyle_ == UITextBorderStyleRoundedRect;
    // The half-point inset puts the 1-point stroke wholly inside the bounds; centred on the edge,
    // half of it would fall outside.
    cairo_support::roundedRectPath(cr, CGRectInset(b, 0.5, 0.5), rounded ? 5 : 0, UIRectCornerAllCorners);
    cairo_support::setSource(cr, rounded ? UIColor::colorWithWhite(0.8, 1) : UIColor::blackColor());
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  // A subclass can give editing a rectangle of its own; the caret below uses the same one as the
  // text.
  const CGRect textRect = editing_ ? editingRectForBounds(b) : textRectForBounds(b);
  if (hasText()) {
    drawTextInRect(textRect);
  } else if (!placeholder_.empty()) {
    drawPlaceholderInRect(placeholderRectForBounds(b));
  }
  if (cr && editing_) {
    // The caret after the text before it, in the tint colour, where the line's scroll puts it.
    const std::string before = NSStringUtf16::substringToIndex(displayedText(), model_.selection().location);
    // With the text starting at 7, a width of 100 and 150 points before the caret, x is 7 + 150 -
    // 52 = 105. The cap keeps the caret from starting beyond the right edge when the text just
    // fits.
    const CGFloat x = std::min(CGRectGetMaxX(textRect),
                               textRect.origin.x + textWidth(before, font_) - editingScrollOffset(textRect));
    const CGFloat h = font_.lineHeight();
    cairo_support::setSource(cr, tintColor());
    cairo_rectangle(cr, x, CGRectGetMidY(textRect) - h / 2, kCaretWidth, h);
    cairo_fill(cr);
  }
}
