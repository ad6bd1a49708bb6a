#pragma once

#include <memory>
#include <optional>
#include <string>

class UIImage;

// Barcodes and QR codes in a picture, with zbar; Aztec, Data Matrix and PDF417 with ZXing. Transparent pixels count as white paper, as a code
// drawn on a clear background is seen on a page.
class QRCodeDecoder final {
 public:
  // The codes looked for: every kind read, or only QR, EAN-13, EAN-8 and Code 128.
  enum class Kinds { Every = 0, QrAndRetail = 1 };
  // The text of the first code found; nothing for no picture or a picture without a code.
  static std::optional<std::string> decodeImage(const std::shared_ptr<UIImage>& image, Kinds kinds = Kinds::Every);

  QRCodeDecoder() = delete;
};
