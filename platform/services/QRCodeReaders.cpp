// The code readers, a module of their own (libchengfan-codes.so): zbar and ZXing, with the video
// libraries zbar brings, are loaded when a picture is first read, not at every start.
#include <gmodule.h>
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

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

std::optional<std::string> scan(const unsigned char* grey, int width, int height, bool binary, bool qrAndRetail) {
  zbar::ImageScanner scanner;
  if (qrAndRetail) {
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    for (const auto kind : {zbar::ZBAR_QRCODE, zbar::ZBAR_EAN13, zbar::ZBAR_EAN8, zbar::ZBAR_CODE128}) {
      scanner.set_config(kind, zbar::ZBAR_CFG_ENABLE, 1);
    }
  } else {
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  }
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, binary ? 1 : 0);
  zbar::Image frame(static_cast<unsigned>(width), static_cast<unsigned>(height), "Y800", grey,
                    static_cast<unsigned long>(width) * static_cast<unsigned long>(height));
  if (scanner.scan(frame) <= 0) return std::nullopt;
  const std::string text = frame.symbol_begin()->get_data();
  return text;
}

// Aztec, Data Matrix and PDF417, which zbar does not read.
std::optional<std::string> scanOtherCodes(const unsigned char* grey, int width, int height) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Aztec | ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode(ZXing::ImageView(grey, width, height, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

}  // namespace

// The text of the first code in a `width` × `height` picture of grey bytes (0 black, 255 white), in
// a buffer the caller gives back to chengfan_codes_free; null for none. The picture is not kept.
// `kinds` 1 looks only for QR, EAN-13, EAN-8 and Code 128 codes, 0 for every kind read.
extern "C" G_MODULE_EXPORT char* chengfan_codes_read(const unsigned char* grey, int width, int height, int kinds,
                                                     std::size_t* length) {
  if (!grey || width <= 0 || height <= 0 || !length) return nullptr;
  const bool qrAndRetail = kinds == 1;
  try {
    // Raw bytes keep UTF-8 text whole (zbar's own guess takes some of it for Shift JIS); a code in
    // another encoding is read again with zbar's conversion.
    auto text = scan(grey, width, height, true, qrAndRetail);
    if (text && !isUtf8(*text)) text = scan(grey, width, height, false, qrAndRetail);
    if (!text && !qrAndRetail) text = scanOtherCodes(grey, width, height);
    if (!text) return nullptr;
    // Raw bytes may hold a zero: the length travels beside them.
    char* out = static_cast<char*>(std::malloc(text->size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text->data(), text->size());
    out[text->size()] = '\0';
    *length = text->size();
    return out;
  } catch (const std::exception&) {
    return nullptr;
  }
}

extern "C" G_MODULE_EXPORT void chengfan_codes_free(char* text) { std::free(text); }
