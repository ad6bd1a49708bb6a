#pragma once

#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSParagraphStyle.h"
#include "platform/uikit/UIKitFwd.h"

struct NSAttributeDictionary;

enum NSStringDrawingOptions : unsigned {
  NSStringDrawingUsesLineFragmentOrigin = 1 << 0,
  NSStringDrawingUsesFontLeading = 1 << 1,
  NSStringDrawingUsesDeviceMetrics = 1 << 3,
  NSStringDrawingTruncatesLastVisibleLine = 1 << 5,
};

// Sizes larger than this are "unlimited", as the platform's CGFLOAT_MAX and MAXFLOAT are used.
inline constexpr CGFloat kNSStringDrawingUnlimited = 1e7;

// Measuring and drawing plain text, the platform's string additions as a category.
// Text without a font attribute is set in "Helvetica" 12 and without a colour in black, as on the
// platform. Sizes keep their fractions; measuring the same text always gives the same size.
namespace NSStringDrawing {

// With NSStringDrawingUsesLineFragmentOrigin the text wraps at size.width and the height counts
// every line that fits in size.height (at least one); without it the text is one line.
CGRect boundingRectWithSize(const std::string& text, const CGSize& size, unsigned options,
                            const NSAttributeDictionary& attributes);
// The size of the text on one line per paragraph.
CGSize sizeWithAttributes(const std::string& text, const NSAttributeDictionary& attributes);

// Draws into the current context, wrapping inside the rectangle and clipped to its height.
void drawInRect(const std::string& text, const CGRect& rect, const NSAttributeDictionary& attributes);
void drawAtPoint(const std::string& text, const CGPoint& point, const NSAttributeDictionary& attributes);
void drawWithRect(const std::string& text, const CGRect& rect, unsigned options,
                  const NSAttributeDictionary& attributes);

// The older font-only forms: the text takes the context's fill colour.
CGSize sizeWithFont(const std::string& text, const UIFont& font);
CGSize sizeWithFont(const std::string& text, const UIFont& font, const CGSize& constrainedToSize,
                    NSLineBreakMode lineBreakMode);
CGSize drawInRect(const std::string& text, const CGRect& rect, const UIFont& font,
                  NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping,
                  NSTextAlignment alignment = NSTextAlignmentLeft);
CGSize drawAtPoint(const std::string& text, const CGPoint& point, const UIFont& font);

}  // namespace NSStringDrawing
