#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

struct QRCodeMatrix;

// QR pictures: the text's UTF-8 bytes at error-correction level H in the smallest version, dark
// modules black on transparent with a 2-module quiet zone, optionally with a bordered logo of the
// bundle in the centre.
class QRCodeGenerator final {
 public:
  // A square picture of `size` points at the main screen's scale (pixels, scale 1); null for an
  // empty text or one that cannot be encoded. `topImg` only decides the logo's side: its width in
  // pixels times the screen scale.
  static std::shared_ptr<UIImage> qrImageForString(const std::string& text, CGFloat size,
                                                   const std::shared_ptr<UIImage>& topImg);
  // Paints the dark modules into a context `size` pixels on a side, the first row at the top.
  static void drawQRCode(const QRCodeMatrix& matrix, CGContextRef context, CGFloat size);

  QRCodeGenerator() = delete;
};
