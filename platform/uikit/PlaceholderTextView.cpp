#include "platform/uikit/PlaceholderTextView.h"

#include <algorithm>

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"

void PlaceholderTextView::setPlaceholder(const std::string& placeholder) {
  placeholder_ = placeholder;
  setNeedsDisplay();
}

void PlaceholderTextView::setPlaceholderColor(const UIColor& color) {
  placeholderColor_ = color;
  setNeedsDisplay();
}

void PlaceholderTextView::drawRect(const CGRect& rect) {
  if (!isShowingPlaceholder()) {
    UITextView::drawRect(rect);
    return;
  }
  // Where the first typed character would stand, so the hint does not jump when typing starts.
  const UIEdgeInsets inset = textContainerInset();
  const CGFloat x = inset.left + lineFragmentPadding();
  const CGFloat width = bounds().size.width - x - inset.right - lineFragmentPadding();
  const CGFloat height = bounds().size.height - inset.top - inset.bottom;
  NSAttributeDictionary attributes;
  attributes.font = font();
  attributes.foregroundColor = placeholderColor_;
  NSStringDrawing::drawInRect(
      placeholder_, CGRectMake(x, inset.top, std::max<CGFloat>(1, width), std::max<CGFloat>(1, height)),
      attributes);
  // The caret goes over the hint.
  UITextView::drawRect(rect);
}
