#include "platform/services/QRCodeDecoder.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/services/QRCodeEncoder.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/LoadedLibraries.h"

namespace {

// Modules of `scale` pixels on `paper`, `margin` modules of paper around them; `dark(column, row)`.
std::shared_ptr<UIImage> modules(int columns, int rows, int scale, int margin, double paperAlpha,
                                 const std::function<bool(int, int)>& dark) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (columns + 2 * margin) * scale, (rows + 2 * margin) * scale);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 1, 1, 1, paperAlpha);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (dark(column, row)) cairo_rectangle(cr, (column + margin) * scale, (row + margin) * scale, scale, scale);
    }
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  auto image = UIImage::imageWithSurface(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}

// The QR symbol's dark modules, 4 pixels each, on `paper` with a 4-module quiet zone.
std::shared_ptr<UIImage> picture(const std::string& text, double paperAlpha) {
  const auto matrix = QRCodeEncoder::encodeString(text);
  if (!matrix) return nullptr;
  return modules(matrix->width, matrix->width, 4, 4, paperAlpha,
                 [&](int column, int row) { return matrix->isDark(row, column); });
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

// A symbol of another format drawn by ZXing's writer: black modules on white paper with a margin.
std::shared_ptr<UIImage> otherCode(ZXing::BarcodeFormat format, const std::string& text, int width, int height) {
  ZXing::MultiFormatWriter writer(format);
  writer.setMargin(10);
  const ZXing::BitMatrix matrix = writer.encode(text, width, height);
  return modules(matrix.width(), matrix.height(), 1, 0, 1, [&](int x, int y) { return matrix.get(x, y); });
}

// The scanner reads the 2D codes of its list that zbar has no reader for, and the 1D codes as before.
TEST(QRCodeDecoder, ReadsAztecDataMatrixAndPdf417AndBarCodes) {
  const struct {
    ZXing::BarcodeFormat format;
    const char* text;
    int width, height;
  } cases[] = {
      {ZXing::BarcodeFormat::Aztec, "https://cfn.example.test/aztec", 200, 200},
      {ZXing::BarcodeFormat::DataMatrix, "DM-2024-0042", 200, 200},
      {ZXing::BarcodeFormat::PDF417, "PDF417 ticket 7", 400, 160},
      {ZXing::BarcodeFormat::Code128, "CF-128-0042", 400, 120},
      {ZXing::BarcodeFormat::EAN13, "6901234567892", 400, 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QRCodeDecoder::decodeImage(otherCode(c.format, c.text, c.width, c.height)), c.text)
        << ZXing::ToString(c.format);
  }
}

// The older camera scanner looks for QR, EAN-13, EAN-8 and Code 128 codes only.
TEST(QRCodeDecoder, TheCamerasKindsReadQrAndRetailCodesAndNothingElse) {
  const struct {
    ZXing::BarcodeFormat format;
    const char* text;
    int width, height;
    bool read;
  } cases[] = {
      {ZXing::BarcodeFormat::Code128, "CF-128-0042", 400, 120, true},
      {ZXing::BarcodeFormat::EAN13, "6901234567892", 400, 120, true},
      {ZXing::BarcodeFormat::EAN8, "96385074", 300, 120, true},
      {ZXing::BarcodeFormat::Code39, "CF39", 400, 120, false},
      {ZXing::BarcodeFormat::ITF, "12345678", 400, 120, false},
      {ZXing::BarcodeFormat::DataMatrix, "DM-2024-0042", 200, 200, false},
      {ZXing::BarcodeFormat::PDF417, "PDF417 ticket 7", 400, 160, false},
  };
  for (const auto& c : cases) {
    const auto image = otherCode(c.format, c.text, c.width, c.height);
    ASSERT_EQ(QRCodeDecoder::decodeImage(image), c.text) << ZXing::ToString(c.format) << " is read by default";
    EXPECT_EQ(QRCodeDecoder::decodeImage(image, QRCodeDecoder::Kinds::QrAndRetail),
              c.read ? std::optional<std::string>(c.text) : std::nullopt)
        << ZXing::ToString(c.format);
  }
  EXPECT_EQ(QRCodeDecoder::decodeImage(picture("二维码", 1.0), QRCodeDecoder::Kinds::QrAndRetail), "二维码");
}

// The readers are a module of their own, loaded with the first picture read.
TEST(QRCodeDecoder, TheReadersComeFromTheirModule) {
  ASSERT_EQ(QRCodeDecoder::decodeImage(picture("模块", 1.0)), "模块");
  EXPECT_TRUE(libraryMapped("libchengfan-codes.so"));
}

// Without the module nothing is read, and the log says which file did not load. In a fresh process
// (the style re-runs this test alone), whose readers are not loaded yet.
TEST(QRCodeDecoderDeathTest, WithoutTheReadersModuleNothingIsReadAndTheLogSaysWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string none = testing::TempDir() + "no-code-readers";
  EXPECT_EXIT(
      {
        g_setenv("CHENGFAN_MODULE_DIR", none.c_str(), true);
        std::exit(QRCodeDecoder::decodeImage(picture("模块", 1.0)) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "code reader: no codes are read, the module does not load: .*no-code-readers");
}

}  // namespace
