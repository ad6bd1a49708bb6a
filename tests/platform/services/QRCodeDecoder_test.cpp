#include "platform/services/QRCodeDecoder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/services/QRCodeEncoder.h"
#include "platform/uikit/UIImage.h"

namespace {

// The symbol's dark modules, 4 pixels each, on `paper` with a 4-module quiet zone.
std::shared_ptr<UIImage> picture(const std::string& text, double paperAlpha) {
  const auto matrix = QRCodeEncoder::encodeString(text);
  if (!matrix) return nullptr;
  const int scale = 4;
  const int side = (matrix->width + 8) * scale;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 1, 1, 1, paperAlpha);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (int row = 0; row < matrix->width; ++row) {
    for (int column = 0; column < matrix->width; ++column) {
      if (matrix->isDark(row, column)) cairo_rectangle(cr, (column + 4) * scale, (row + 4) * scale, scale, scale);
    }
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  auto image = UIImage::imageWithSurface(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}

TEST(QRCodeDecoder, ReadsTheTextOfACodeOnWhiteOrClearPaper) {
  for (const std::string text : {"https://cfn.example.test/a?b=1&c=港澳", "纯文本", "1"}) {
    for (double paper : {1.0, 0.0}) {
      EXPECT_EQ(QRCodeDecoder::decodeImage(picture(text, paper)), text) << text << " paper " << paper;
    }
  }
}

TEST(QRCodeDecoder, APictureWithoutACodeOrNoPictureGivesNothing) {
  EXPECT_EQ(QRCodeDecoder::decodeImage(nullptr), std::nullopt);
  EXPECT_EQ(QRCodeDecoder::decodeImage(UIImage::imageWithColor(UIColor::colorWithRed(0.2, 0.4, 0.6, 1), {120, 80})),
            std::nullopt);
}

}  // namespace
