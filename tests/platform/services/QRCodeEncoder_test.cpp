/*
 * Encodes texts and reads them back with zbar, a separate library, so a wrong matrix shows up as a
 * different text. The other tests cover the choice of version and the input that is refused.
 */
#include "platform/services/QRCodeEncoder.h"

#include <gtest/gtest.h>
#include <zbar.h>

namespace {

// Reads a matrix back with zbar: every module as a 4 x 4 block of grey pixels with a 4-module quiet zone.
std::string decode(const QRCodeMatrix& matrix) {
  const int scale = 4;
  // The 8 is four modules of quiet zone on each side: 21 modules give (21 + 8) * 4 = 116 pixels.
  const int side = (matrix.width + 8) * scale;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side, 255);
  for (int row = 0; row < matrix.width; ++row) {
    for (int column = 0; column < matrix.width; ++column) {
      if (!matrix.isDark(row, column)) continue;
      for (int y = 0; y < scale; ++y) {
        for (int x = 0; x < scale; ++x) {
          pixels[static_cast<std::size_t>((row + 4) * scale + y) * side + (column + 4) * scale + x] = 0;
        }
      }
    }
  }
  zbar::ImageScanner scanner;
  // Everything is switched off first and QR back on after it; the other order would leave no
  // reader enabled.
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
  // The image only points at the pixels, so the vector has to outlive the scan.
  zbar::Image image(side, side, "Y800", pixels.data(), pixels.size());
  if (scanner.scan(image) <= 0) return "<nothing>";
  return image.symbol_begin()->get_data();
}

TEST(QRCodeEncoderTest, EncodesTextThatReadsBack) {
  for (const std::string& text : std::vector<std::string>{"1", "https://cfn.example.test/download?x=1&y=中文", std::string(300, 'a')}) {
    const auto matrix = QRCodeEncoder::encodeString(text);
    ASSERT_TRUE(matrix) << text;
    // Version 1 has 17 + 4 = 21 modules a side, and each further version adds four.
    EXPECT_EQ(matrix->width, 17 + 4 * matrix->version);
    EXPECT_EQ(matrix->data.size(), static_cast<std::size_t>(matrix->width * matrix->width));
    EXPECT_EQ(decode(*matrix), text);
  }
}

TEST(QRCodeEncoderTest, TakesTheSmallestVersionAtLevelH) {
  const auto one = QRCodeEncoder::encodeString("1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->version, 1);
  EXPECT_EQ(one->width, 21);
  const auto fixed = QRCodeEncoder::encodeString("1", 5);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->version, 5);
}

TEST(QRCodeEncoderTest, RefusesWhatCannotBeEncoded) {
  EXPECT_FALSE(QRCodeEncoder::encodeString(""));
  EXPECT_FALSE(QRCodeEncoder::encodeString(std::string(3000, 'x'))) << "beyond version 40 at level H";
  EXPECT_FALSE(QRCodeEncoder::encodeString("1", 41));
}

}  // namespace
