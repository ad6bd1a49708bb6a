#include "platform/services/QRCodeDecoder.h"

#include <cairo.h>
#include <zbar.h>
// After zbar: ZXing's Error.h defines macros named like zbar's exception classes. Its results give
// their text as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#undef FormatError
#undef ChecksumError
#undef UnsupportedError

#include <cstdint>
#include <vector>

#include "platform/uikit/UIImage.h"

namespace {

bool isUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
      length = 4;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::optional<std::string> scan(std::vector<unsigned char>& grey, int width, int height, bool binary) {
  zbar::ImageScanner scanner;
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, binary ? 1 : 0);
  zbar::Image frame(static_cast<unsigned>(width), static_cast<unsigned>(height), "Y800", grey.data(),
                    static_cast<unsigned long>(grey.size()));
  if (scanner.scan(frame) <= 0) return std::nullopt;
  const std::string text = frame.symbol_begin()->get_data();
  return text;
}

// Aztec, Data Matrix and PDF417, which zbar does not read.
std::optional<std::string> scanOtherCodes(const std::vector<unsigned char>& grey, int width, int height) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Aztec | ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode(ZXing::ImageView(grey.data(), width, height, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

}  // namespace

std::optional<std::string> QRCodeDecoder::decodeImage(const std::shared_ptr<UIImage>& image) {
  if (!image || !image->surface()) return std::nullopt;
  cairo_surface_t* surface = image->surface();
  cairo_surface_flush(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!pixels || width <= 0 || height <= 0) return std::nullopt;

  std::vector<unsigned char> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      // Premultiplied: the colour already carries its alpha; the rest of the pixel is paper.
      const unsigned a = p >> 24;
      const unsigned sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<unsigned char>(sum / 3 + (255 - a));
    }
  }

  // Raw bytes keep UTF-8 text whole (zbar's own guess takes some of it for Shift JIS); a code in
  // another encoding is read again with zbar's conversion.
  auto text = scan(grey, width, height, true);
  if (text && !isUtf8(*text)) text = scan(grey, width, height, false);
  if (!text) text = scanOtherCodes(grey, width, height);
  return text;
}
