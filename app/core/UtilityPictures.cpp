/*
 * Takes pictures of the screen and of views, scales images to fit, and draws the user's name as a
 * watermark. Pictures are made by one helper that opens a bitmap context, runs a drawing callback
 * in it and closes it again. The watermark text goes into whichever context is current, so it has
 * to be drawn while one is open, as watermarkImage does from its callback.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/core/ConsoleLog.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// In degrees this is -21.6, so the text rises to the right.
constexpr double kWatermarkAngle = -0.12 * M_PI;
constexpr CGFloat kWatermarkRowGap = 30;

// A drawing of its own, ended whatever happens inside.
std::shared_ptr<UIImage> drawImage(const CGSize& size, bool opaque, CGFloat scale,
                                   const std::function<void(CGContextRef)>& draw) {
  // Written as negated comparisons so that a NaN size is turned away like a zero or negative one.
  // Callers get null and have to expect it.
  if (!(size.width > 0) || !(size.height > 0)) return nullptr;
  UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (ctx) draw(ctx);
  std::shared_ptr<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

}  // namespace

std::shared_ptr<UIImage> Utility::screenshot() {
  const CGSize size = UIScreen::mainScreen().bounds().size;
  return drawImage(size, false, 0, [](CGContextRef ctx) {
    // UIKit lists windows from back to front, so drawing them in this order lets the front ones
    // cover the others.
    for (const auto& window : UIApplication::sharedApplication().windows()) {
      if (window->isHidden()) continue;
      const CGRect bounds = window->bounds();
      const CGPoint anchor = window->layer().anchorPoint();
      CGContextSaveGState(ctx);
      CGContextTranslateCTM(ctx, window->center().x, window->center().y);
      CGContextConcatCTM(ctx, window->transform());
      // The layer draws from its top left corner, so the origin goes to the window's centre, is
      // transformed there, and then moves back by the anchor's share of the size. An untransformed
      // 320 by 568 window centred at 160, 284 with its anchor in the middle ends up at 0, 0.
      CGContextTranslateCTM(ctx, -bounds.size.width * anchor.x, -bounds.size.height * anchor.y);
      window->layer().renderInContext(ctx);
      CGContextRestoreGState(ctx);
    }
  });
}

// Renders the whole view first and then draws that picture shifted, so that the corner of the
// frame lands at 0, 0. A frame at 10, 20 draws the picture at -10, -20, and the smaller canvas
// cuts off the rest.
std::shared_ptr<UIImage> Utility::captureView(UIView& view, const CGRect& frame) {
  const std::shared_ptr<UIImage> whole =
      drawImage(view.frame().size, false, 1, [&view](CGContextRef ctx) { view.layer().renderInContext(ctx); });
  if (!whole) return nullptr;
  return drawImage(frame.size, false, 1, [&](CGContextRef) {
    whole->drawAtPoint({-frame.origin.x, -frame.origin.y});
  });
}

// Fits the image into the target with its proportions kept, by width first and by height if that
// is still too tall. An image of 400 by 800 for a target of 200 by 300 becomes 200 by 400, then
// 150 by 300. A smaller image is enlarged.
std::shared_ptr<UIImage> Utility::imageCompressForWidth(const std::shared_ptr<UIImage>& image,
                                                        const CGSize& targetSize) {
  if (!image) return nullptr;
  const CGSize size = image->size();
  CGFloat width = targetSize.width;
  CGFloat height = size.height / (size.width / targetSize.width);
  if (height > targetSize.height) {
    height = targetSize.height;
    width = size.width / (size.height / targetSize.height);
  }
  CGRect drawn = {{0, 0}, {width, height}};
  if (!(size == CGSize{width, height})) {
    const CGFloat widthFactor = width / size.width;
    const CGFloat heightFactor = height / size.height;
    // Both factors agree except for rounding. The larger one makes the drawing cover the whole
    // canvas, and the surplus is split between the two sides.
    const CGFloat factor = std::max(widthFactor, heightFactor);
    drawn.size = {size.width * factor, size.height * factor};
    if (widthFactor > heightFactor) {
      drawn.origin.y = (height - drawn.size.height) / 2;
    } else if (heightFactor > widthFactor) {
      drawn.origin.x = (width - drawn.size.width) / 2;
    }
  }
  std::shared_ptr<UIImage> result =
      drawImage({width, height}, false, 0, [&](CGContextRef) { image->drawInRect(drawn); });
  if (!result) ConsoleLog::write("scale image fail");
  return result;
}

std::shared_ptr<UIImage> Utility::getWhiteImageBySize(const CGSize& size) {
  return drawImage(size, false, 0, [&size](CGContextRef ctx) {
    CGContextSetFillColorWithColor(ctx, UIColor::whiteColor());
    CGContextFillRect(ctx, {{0, 0}, size});
  });
}

void Utility::drawWatermarkText(const CGSize& size, CGFloat fontSize, const UIColor& textColor) {
  const std::string text = noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("name", Value()));
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(fontSize);
  attributes.backgroundColor = UIColor::clearColor();
  attributes.foregroundColor = textColor;

  const CGSize textSize =
      NSStringDrawing::boundingRectWithSize(text, {kNSStringDrawingUnlimited, kNSStringDrawingUnlimited},
                                            NSStringDrawingUsesLineFragmentOrigin, attributes)
          .size;
  // The height and the width that the slanted line takes up: a text 100 points wide gives about
  // 36.8 and 93.0.
  const CGFloat a = std::fabs(textSize.width * std::sin(kWatermarkAngle));
  const CGFloat b = std::fabs(textSize.width * std::cos(kWatermarkAngle));
  // If the slanted height, text height and gap add up to 86, a picture 568 high gets 7 rows.
  const int rows =
      std::max(1, static_cast<int>(std::ceil(static_cast<float>(size.height / (a + textSize.height + kWatermarkRowGap)))));

  for (int row = 0; row < rows; ++row) {
    // The shift takes b away again, so the columns start about 0, 40 and 80 points further right
    // in three successive rows, and then the pattern repeats.
    const CGFloat shift = std::trunc((row % 3) * 40 - b);
    for (int column = 0; column < 3; ++column) {
      const CGPoint point{b + column * size.width / 3 + shift, a + row * size.height / rows};
      NSString_VTCategory::drawWithBasePoint(text, point, kWatermarkAngle, attributes);
    }
  }
}

std::shared_ptr<UIImage> Utility::watermarkImage(const std::shared_ptr<UIImage>& image, CGFloat fontSize) {
  if (!image) return nullptr;
  const CGSize size = image->size();
  return drawImage(size, false, 0, [&](CGContextRef) {
    // The text goes first and the image over it at 0.8 opacity, so the name shows through faintly.
    // In the other order it would stand at full strength on top.
    drawWatermarkText(size, fontSize, UIColor::lightGrayColor());
    image->drawInRect({{0, 0}, size}, kCGBlendModeNormal, 0.8);
  });
}
