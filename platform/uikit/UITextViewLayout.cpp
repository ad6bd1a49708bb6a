#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UITextView.h"

using text_system::LayoutRequest;
using text_system::TextLayout;

NSAttributedString UITextView::layoutText() const {
  if (attributed_) return *attributed_;
  return NSAttributedString(model_.text());
}

CGFloat UITextView::textHeight(CGFloat width) const {
  const NSAttributedString text = layoutText();
  // An empty text still takes one line, where the caret stands.
  if (text.length() == 0) return font_.lineHeight();
  LayoutRequest r;
  r.text = &text;
  r.defaultFont = font_;
  r.width = std::max<CGFloat>(1, width);
  TextLayout layout(r);
  CGFloat height = layout.size().height;
  // A trailing line break opens a new, empty line.
  if (model_.text().back() == '\n') height += font_.lineHeight();
  return height;
}

CGSize UITextView::sizeThatFits(const CGSize& size) const {
  const CGFloat width = size.width - textContainerInset_.left - textContainerInset_.right - 2 * lineFragmentPadding_;
  return {size.width, textHeight(width) + textContainerInset_.top + textContainerInset_.bottom};
}

void UITextView::updateContentSize() {
  const CGSize fitted = sizeThatFits(bounds().size);
  setContentSize({bounds().size.width, fitted.height});
}

void UITextView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  updateContentSize();
}

void UITextView::scrollRangeToVisible(NSRange range) {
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
  scrollRectToVisible(CGRectMake(0, bottom - font_.lineHeight(), bounds().size.width, font_.lineHeight()), false);
}

void UITextView::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  const NSAttributedString text = layoutText();
  const CGFloat x = textContainerInset_.left + lineFragmentPadding_;
  const CGFloat width = contentSize().width - textContainerInset_.left - textContainerInset_.right - 2 * lineFragmentPadding_;
  if (text.length() > 0) {
    LayoutRequest r;
    r.text = &text;
    r.defaultFont = font_;
    r.defaultColor = textColor_;
    r.width = std::max<CGFloat>(1, width);
    if (!text.attributesAtIndex(0).paragraphStyle) {
      r.overrideAlignment = true;
      r.alignment = alignment_;
    }
    TextLayout(r).draw(cr, {x, textContainerInset_.top});
  }
  if (editing_ && model_.selection().location == model_.length()) {
    // The caret at the end of the text, in the tint colour.
    const CGFloat h = font_.lineHeight();
    const CGFloat bottom = textContainerInset_.top + textHeight(width);
    NSAttributeDictionary attrs;
    attrs.font = font_;
    const std::string& all = model_.text();
    const std::string lastLine = all.substr(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
    const CGFloat caretX =
        x + std::min(width, std::fmod(NSStringDrawing::sizeWithAttributes(lastLine, attrs).width, std::max<CGFloat>(1, width)));
    cairo_support::setSource(cr, tintColor());
    cairo_rectangle(cr, caretX, bottom - h, 2, h);
    cairo_fill(cr);
  }
}
