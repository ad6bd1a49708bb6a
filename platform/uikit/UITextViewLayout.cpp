/*
 * Measures, places and draws a text view's text. Measuring and drawing must wrap at the same
 * width: updateContentSize() stores the bounds width in the content size, sizeThatFits() takes
 * insets and padding off the bounds width, and textWidth() takes the same amounts off the stored
 * one. The measured height and the caret both rely on usedHeight(), so the caret's line lies
 * within the measured text. An empty text builds no layout and is passed on as a null one.
 */
#include <cairo.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UITextView.h"

using text_system::LayoutRequest;
using text_system::TextLayout;

NSAttributedString UITextView::layoutText() const {
  if (attributed_) return *attributed_;
  // Carries no attributes; font and colour come from the layout request's defaults.
  return NSAttributedString(model_.text());
}

namespace {

// The height the text takes: an empty text still takes one line, where the caret stands, and a
// trailing line break opens a new, empty line.
CGFloat usedHeight(const TextLayout* layout, const UIFont& font, const std::string& text) {
  if (!layout) return font.lineHeight();
  // For "ab\n" the layout's height grows by one line height, making room for the caret below the
  // break.
  return layout->size().height + (!text.empty() && text.back() == '\n' ? font.lineHeight() : 0);
}

}  // namespace

CGFloat UITextView::textHeight(CGFloat width) const {
  const NSAttributedString text = layoutText();
  if (text.length() == 0) return usedHeight(nullptr, font_, model_.text());
  LayoutRequest r;
  // The request holds only a pointer, so the text must outlive the request and the layout being
  // built from it.
  r.text = &text;
  r.defaultFont = font_;
  // Insets and padding can use up a narrow view's whole width; wrapping then happens at 1 point
  // rather than at zero or less.
  r.width = std::max<CGFloat>(1, width);
  const TextLayout layout(r);
  return usedHeight(&layout, font_, model_.text());
}

CGSize UITextView::sizeThatFits(const CGSize& size) const {
  // Padding counts at both ends: with the default insets and padding, a width of 100 leaves 90 for
  // the text, and 16 is added to its height.
  const CGFloat width = size.width - textContainerInset_.left - textContainerInset_.right - 2 * lineFragmentPadding_;
  return {size.width, textHeight(width) + textContainerInset_.top + textContainerInset_.bottom};
}

void UITextView::updateContentSize() {
  const CGSize fitted = sizeThatFits(bounds().size);
  setContentSize({bounds().size.width, fitted.height});
}

void UITextView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  // The wrap width follows the bounds, so the height is measured again on each layout pass.
  updateContentSize();
}

void UITextView::scrollRangeToVisible(NSRange range) {
  // The end of the range decides: for location 3 and length 4 in a text of 10 units, the text up
  // to 7 is measured.
  const std::size_t end = std::min(NSMaxRange(model_.clamp(range)), model_.length());
  const std::string before = NSStringUtf16::substringToIndex(model_.text(), end);
  NSAttributeDictionary attrs;
  attrs.font = font_;
  const CGFloat width =
      bounds().size.width - textContainerInset_.left - textContainerInset_.right - 2 * lineFragmentPadding_;
  const CGFloat bottom =
      textContainerInset_.top +
      (before.empty() ? font_.lineHeight()
                      : NSStringDrawing::boundingRectWithSize(before, {std::max<CGFloat>(1, width), kNSStringDrawingUnlimited},
                                                              NSStringDrawingUsesLineFragmentOrigin, attrs)
                            .size.height);
  // The measured height ends at the bottom of the target line, so one line height is taken off to
  // get its top. With an empty prefix and the default top inset, that is 8.
  scrollRectToVisible(CGRectMake(0, bottom - font_.lineHeight(), bounds().size.width, font_.lineHeight()), false);
}

namespace {

// The request the view draws its text with, also used to place the caret.
LayoutRequest textRequest(const NSAttributedString& text, const UIFont& font, const UIColor& color, CGFloat width,
                          NSTextAlignment alignment) {
  LayoutRequest r;
  r.text = &text;
  r.defaultFont = font;
  r.defaultColor = color;
  r.width = std::max<CGFloat>(1, width);
  // The view's alignment applies only when the first character has no paragraph style; otherwise
  // the text's own style decides. Reading index 0 needs a non-empty text, which both callers check
  // first.
  if (!text.attributesAtIndex(0).paragraphStyle) {
    r.overrideAlignment = true;
    r.alignment = alignment;
  }
  return r;
}

}  // namespace

CGFloat UITextView::textWidth() const {
  return contentSize().width - textContainerInset_.left - textContainerInset_.right - 2 * lineFragmentPadding_;
}

CGRect UITextView::caretRect() const {
  const NSAttributedString text = layoutText();
  if (text.length() == 0) return caretRectIn(nullptr);
  const TextLayout layout(textRequest(text, font_, textColor_, textWidth(), alignment_));
  return caretRectIn(&layout);
}

CGRect UITextView::caretRectIn(const TextLayout* layout) const {
  // Where the last line really ends: lines wrap at whole characters, never at the exact width.
  const CGFloat end = layout ? layout->endCaretX() : 0;
  const CGFloat h = font_.lineHeight();
  const CGFloat bottom = textContainerInset_.top + usedHeight(layout, font_, model_.text());
  // With an empty text and the default insets and padding, the caret stands at x 5, y 8. The clamp
  // keeps its left edge within the text's width.
  return CGRectMake(textContainerInset_.left + lineFragmentPadding_ + std::clamp<CGFloat>(end, 0, textWidth()), bottom - h,
                    2, h);
}

void UITextView::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  const NSAttributedString text = layoutText();
  // One layout draws the text and places the caret.
  std::optional<TextLayout> layout;
  if (text.length() > 0) {
    layout.emplace(textRequest(text, font_, textColor_, textWidth(), alignment_));
    layout->draw(cr, {textContainerInset_.left + lineFragmentPadding_, textContainerInset_.top});
  }
  // The caret is drawn only while editing and only when the selection starts at the end of the
  // text.
  if (editing_ && model_.selection().location == model_.length()) {
    // The caret at the end of the text, in the tint colour.
    const CGRect caret = caretRectIn(layout ? &*layout : nullptr);
    cairo_support::setSource(cr, tintColor());
    cairo_rectangle(cr, caret.origin.x, caret.origin.y, caret.size.width, caret.size.height);
    cairo_fill(cr);
  }
}
