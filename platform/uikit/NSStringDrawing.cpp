/*
 * Measures and draws strings by filling a LayoutRequest and handing it to TextLayout. The
 * plain-string functions build an NSAttributedString first and then share the helpers measure and
 * draw with the attributed string's own methods. Most of the font-only forms fill a request
 * themselves, because they override line breaking or alignment, or take the context's fill colour.
 * Drawing goes to the current graphics context, so one has to be current before the call.
 */
#include "platform/uikit/NSStringDrawing.h"

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UIGraphics.h"

using text_system::LayoutRequest;
using text_system::TextLayout;

namespace {
// Only two option bits count here; font leading and device metrics change nothing. Without
// NSStringDrawingUsesLineFragmentOrigin the given size is dropped: both limits go in as 0 with
// wrapping off, so a box 100 wide does not narrow the result.
CGSize measure(const NSAttributedString& text, const CGSize& size, unsigned options) {
  LayoutRequest request;
  request.text = &text;
  request.wrap = (options & NSStringDrawingUsesLineFragmentOrigin) != 0;
  request.width = request.wrap ? size.width : 0;
  request.height = request.wrap ? size.height : 0;
  request.truncateLastLine = (options & NSStringDrawingTruncatesLastVisibleLine) != 0;
  return TextLayout(request).size();
}

// Unlike in measure, the width is passed on even when wrapping is off; the height is passed only
// with clipToHeight and is 0 otherwise.
void draw(const NSAttributedString& text, const CGRect& rect, unsigned options, bool clipToHeight) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  // Without a current context the call quietly does nothing.
  if (!ctx) return;
  LayoutRequest request;
  request.text = &text;
  request.wrap = (options & NSStringDrawingUsesLineFragmentOrigin) != 0;
  request.width = rect.size.width;
  request.height = clipToHeight ? rect.size.height : 0;
  request.truncateLastLine = (options & NSStringDrawingTruncatesLastVisibleLine) != 0;
  TextLayout(request).draw(ctx, rect.origin);
}

// Leaves the colour unset; the callers that draw ask for the context's fill instead.
NSAttributedString withFont(const std::string& text, const UIFont& font) {
  NSAttributeDictionary attrs;
  attrs.font = font;
  return NSAttributedString(text, attrs);
}
}  // namespace

namespace NSStringDrawing {

CGRect boundingRectWithSize(const std::string& text, const CGSize& size, unsigned options,
                            const NSAttributeDictionary& attributes) {
  const CGSize s = measure(NSAttributedString(text, attributes), size, options);
  return CGRectMake(0, 0, s.width, s.height);
}

CGSize sizeWithAttributes(const std::string& text, const NSAttributeDictionary& attributes) {
  // Wrapping stays on with limits of 1e7, so lines part at paragraph ends rather than at a width.
  return measure(NSAttributedString(text, attributes), {kNSStringDrawingUnlimited, kNSStringDrawingUnlimited},
                 NSStringDrawingUsesLineFragmentOrigin);
}

void drawInRect(const std::string& text, const CGRect& rect, const NSAttributeDictionary& attributes) {
  draw(NSAttributedString(text, attributes), rect, NSStringDrawingUsesLineFragmentOrigin, true);
}

void drawAtPoint(const std::string& text, const CGPoint& point, const NSAttributeDictionary& attributes) {
  // A point has no extent: width and height both reach the request as 0.
  draw(NSAttributedString(text, attributes), CGRectMake(point.x, point.y, 0, 0), NSStringDrawingUsesLineFragmentOrigin,
       false);
}

void drawWithRect(const std::string& text, const CGRect& rect, unsigned options,
                  const NSAttributeDictionary& attributes) {
  draw(NSAttributedString(text, attributes), rect, options, true);
}

CGSize sizeWithFont(const std::string& text, const UIFont& font) {
  NSAttributeDictionary attrs;
  attrs.font = font;
  return sizeWithAttributes(text, attrs);
}

CGSize sizeWithFont(const std::string& text, const UIFont& font, const CGSize& constrainedToSize,
                    NSLineBreakMode lineBreakMode) {
  const NSAttributedString string = withFont(text, font);
  LayoutRequest request;
  // The request holds a pointer, so the string is a named local that outlives the layout.
  request.text = &string;
  request.defaultFont = font;
  request.width = constrainedToSize.width;
  request.height = constrainedToSize.height;
  // withFont sets no paragraph style, so the line break mode travels in the request.
  request.overrideLineBreak = true;
  request.lineBreakMode = lineBreakMode;
  return TextLayout(request).size();
}

CGSize drawInRect(const std::string& text, const CGRect& rect, const UIFont& font, NSLineBreakMode lineBreakMode,
                  NSTextAlignment alignment) {
  const NSAttributedString string = withFont(text, font);
  LayoutRequest request;
  request.text = &string;
  request.defaultFont = font;
  request.useContextFill = true;
  request.width = rect.size.width;
  request.height = rect.size.height;
  request.overrideLineBreak = true;
  request.lineBreakMode = lineBreakMode;
  request.overrideAlignment = true;
  request.alignment = alignment;
  // One layout serves both the drawing and the returned size, so the two agree.
  TextLayout layout(request);
  layout.draw(UIGraphicsGetCurrentContext(), rect.origin);
  return layout.size();
}

CGSize drawAtPoint(const std::string& text, const CGPoint& point, const UIFont& font) {
  const NSAttributedString string = withFont(text, font);
  LayoutRequest request;
  request.text = &string;
  request.defaultFont = font;
  request.useContextFill = true;
  // Kept to one line; no width or height is set, so the request's defaults stand.
  request.wrap = false;
  TextLayout layout(request);
  layout.draw(UIGraphicsGetCurrentContext(), point);
  return layout.size();
}

}  // namespace NSStringDrawing

CGRect NSAttributedString::boundingRectWithSize(const CGSize& size, unsigned options) const {
  const CGSize s = measure(*this, size, options);
  return CGRectMake(0, 0, s.width, s.height);
}

CGSize NSAttributedString::size() const {
  return measure(*this, {kNSStringDrawingUnlimited, kNSStringDrawingUnlimited}, NSStringDrawingUsesLineFragmentOrigin);
}

void NSAttributedString::drawInRect(const CGRect& rect) const {
  draw(*this, rect, NSStringDrawingUsesLineFragmentOrigin, true);
}

void NSAttributedString::drawAtPoint(const CGPoint& point) const {
  draw(*this, CGRectMake(point.x, point.y, 0, 0), NSStringDrawingUsesLineFragmentOrigin, false);
}

void NSAttributedString::drawWithRect(const CGRect& rect, unsigned options) const { draw(*this, rect, options, true); }
