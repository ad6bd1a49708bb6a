/*
 * Encodes text as a QR matrix, paints its dark modules onto a cairo surface and wraps that as an
 * image, with a logo drawn over the centre on request. Level H lets a reader restore roughly 30%
 * of the code, which is what allows the logo to cover modules.
 */
#include "app/core/QRCodeGenerator.h"

#include <cairo.h>

#include <cmath>

#include "platform/services/QRCodeEncoder.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"

namespace {

// In modules, on each side of the code.
constexpr int kQuietZone = 2;

std::shared_ptr<UIImage> withCentreLogo(const std::shared_ptr<UIImage>& code, const UIImage& topImg) {
  const CGSize size = code->size();
  // Scale 1 keeps one unit equal to one pixel, matching the code image. Each begin needs the
  // matching end below, or the context would stay current for later drawing.
  UIGraphicsBeginImageContextWithOptions(size, false, 1);
  code->drawInRect(CGRectMake(0, 0, size.width, size.height));
  // `topImg` itself is not drawn. A 40-point image at scale 1 on a 3x screen gives a side of 120
  // and so the smaller asset; other sides take the larger one, scaled to fit.
  const float side = static_cast<float>(topImg.size().width * topImg.scale() * UIScreen::mainScreen().scale());
  const auto logo = UIImage::imageNamed(static_cast<int>(side) == 120 ? "logo_border_240" : "logo_border_360");
  if (logo) logo->drawInRect(CGRectMake((size.width - side) / 2, (size.height - side) / 2, side, side));
  auto result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return result;
}

}  // namespace

std::shared_ptr<UIImage> QRCodeGenerator::qrImageForString(const std::string& text, CGFloat size,
                                                           const std::shared_ptr<UIImage>& topImg) {
  if (text.empty()) return nullptr;
  const CGFloat pixels = size * UIScreen::mainScreen().scale();
  const auto matrix = QRCodeEncoder::encodeString(text, 0, QRCodeEncoder::Level::H, QRCodeEncoder::Mode::EightBit, true);
  if (!matrix || pixels < 1) return nullptr;
  const int side = static_cast<int>(std::floor(pixels));
  // A new image surface is fully transparent: the light modules and the quiet zone stay unpainted.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  // On failure cairo returns an error surface rather than null, and that too has to be destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* context = cairo_create(surface);
  drawQRCode(*matrix, context, pixels);
  cairo_destroy(context);
  // Completes pending drawing before the image is made from the surface's pixels.
  cairo_surface_flush(surface);
  auto code = UIImage::imageWithSurface(surface, 1);
  cairo_surface_destroy(surface);
  if (!code || !topImg) return code;
  return withCentreLogo(code, *topImg);
}

void QRCodeGenerator::drawQRCode(const QRCodeMatrix& matrix, CGContextRef context, CGFloat size) {
  if (!context || matrix.width <= 0) return;
  // The quiet zone counts on both sides: a 21-module code in 250 pixels is divided by 25, giving
  // 10-pixel modules, the first starting at 20.
  const float module = static_cast<float>(size / (matrix.width + 2.0 * kQuietZone));
  CGContextSetFillColorWithColor(context, UIColor::blackColor());
  CGContextBeginPath(context);
  for (int row = 0; row < matrix.width; ++row) {
    for (int column = 0; column < matrix.width; ++column) {
      if (!matrix.isDark(row, column)) continue;
      CGContextAddRect(context, CGRectMake(static_cast<float>(column + kQuietZone) * module,
                                           static_cast<float>(row + kQuietZone) * module, module, module));
    }
  }
  CGContextFillPath(context);
}
