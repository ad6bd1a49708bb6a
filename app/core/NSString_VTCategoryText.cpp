/*
 * Measures text for layout, draws it rotated about a point, and converts it to pinyin. The two
 * size methods share one measuring helper and differ only in which side they leave unlimited.
 */
#include <nlohmann/json.hpp>

#include "app/core/HanziPinyin.h"
#include "app/core/NSString_VTCategory.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"

namespace {
CGRect measure(const Value& text, const CGSize& limit, CGFloat fontsize) {
  // A value that is not a text, null included, measures as an empty rectangle, so callers can pass
  // a JSON field unchecked.
  if (!text.is_string()) return CGRect{};
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(fontsize);
  // Line-fragment origin makes the measurement cover several lines, which the height for a fixed
  // width depends on.
  return NSStringDrawing::boundingRectWithSize(text.get<std::string>(), limit, NSStringDrawingUsesLineFragmentOrigin,
                                               attributes);
}
}  // namespace

namespace NSString_VTCategory {

std::string convertToPinYin(const std::string& text) { return HanziPinyin::pinyinOfText(text); }

CGRect getWidthByStr(const Value& text, CGFloat limitHeight, CGFloat fontsize) {
  return measure(text, CGSize{kNSStringDrawingUnlimited, limitHeight}, fontsize);
}

CGRect getHeightByStr(const Value& text, CGFloat limitWidth, CGFloat fontsize) {
  return measure(text, CGSize{limitWidth, kNSStringDrawingUnlimited}, fontsize);
}

void drawWithBasePoint(const std::string& text, const CGPoint& point, CGFloat angle,
                       const NSAttributeDictionary& attributes) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  const CGSize size = NSStringDrawing::sizeWithAttributes(text, attributes);
  CGContextTranslateCTM(context, point.x, point.y);
  CGContextRotateCTM(context, angle);
  // The origin now lies at the base point, so starting half the size up and left puts the text's
  // centre on it: a 40 by 10 text starts at (-20, -5).
  NSStringDrawing::drawAtPoint(text, CGPoint{-size.width / 2, -size.height / 2}, attributes);
  // The rotation is undone before the translation, the reverse of the order they were applied in.
  // Swapped, the context would stay shifted for whatever is drawn next.
  CGContextRotateCTM(context, -angle);
  CGContextTranslateCTM(context, -point.x, -point.y);
}

}  // namespace NSString_VTCategory
