/*
 * Checks text measuring against width and height limits, and that drawing rotated text restores
 * the graphics context. The drawing test compares the cairo matrix before and after, then reads
 * the bitmap to see where ink landed.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/NSString_VTCategory.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"

namespace {

TEST(TextMeasure, MissingTextsGiveTheZeroRectangleAndLimitsShapeTheRest) {
  // A null and a number are not texts; both measure as an empty rectangle.
  EXPECT_EQ(NSString_VTCategory::getHeightByStr(Value(), 100, 16), CGRect{});
  EXPECT_EQ(NSString_VTCategory::getWidthByStr(42, 20, 16), CGRect{});

  const std::string text = "审批流程已经提交，请等待部门负责人处理";
  const CGRect oneLine = NSString_VTCategory::getWidthByStr(text, 20, 16);
  const CGRect wrapped = NSString_VTCategory::getHeightByStr(text, 100, 16);
  // The text must be wider than 100 on one line, or the limit below would not force a wrap.
  EXPECT_GT(oneLine.size.width, 100);
  EXPECT_LE(wrapped.size.width, 100);
  EXPECT_GT(wrapped.size.height, oneLine.size.height * 2);
  EXPECT_EQ(NSString_VTCategory::getHeightByStr(text, 100, 16), wrapped);  // the same every time
}

TEST(TextDrawing, TurnedTextLeavesTheContextAsItWas) {
  // A context that is not opaque starts fully transparent, so any alpha above zero later is ink.
  UIGraphicsBeginImageContextWithOptions(CGSize{200, 200}, false, 1);
  cairo_t* context = UIGraphicsGetCurrentContext();
  ASSERT_NE(context, nullptr);
  cairo_matrix_t before;
  cairo_get_matrix(context, &before);

  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(16);
  attributes.foregroundColor = UIColor::blackColor();
  // The angle is -0.12 of a half turn, or -21.6 degrees.
  NSString_VTCategory::drawWithBasePoint("张三 水印", CGPoint{100, 100}, -0.12 * 3.14159265358979, attributes);

  cairo_matrix_t after;
  cairo_get_matrix(context, &after);
  // Turning and turning back may leave rounding errors, hence the tolerance.
  EXPECT_NEAR(after.xx, before.xx, 1e-9);
  EXPECT_NEAR(after.xy, before.xy, 1e-9);
  EXPECT_NEAR(after.x0, before.x0, 1e-9);
  EXPECT_NEAR(after.y0, before.y0, 1e-9);

  // Ink lands around the base point, not at the origin.
  cairo_surface_t* surface = cairo_get_target(context);
  // Cairo asks for a flush before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto inked = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // ARGB32 takes four bytes a pixel, with alpha as the last on a little-endian machine.
        if (pixels[y * stride + x * 4 + 3] != 0) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inked(60, 80, 140, 120));
  EXPECT_FALSE(inked(0, 0, 30, 30));
  // Ends the context last, because the pixels read above belong to its surface.
  UIGraphicsEndImageContext();
}

}  // namespace
