/*
 * Fills a cairo surface with seeded random colours and wraps it as an image of scale 1, so equal
 * sizes give equal pictures.
 */
#include "tests/support/ui/NoisePicture.h"

#include <cairo.h>

#include <random>

#include "platform/uikit/UIImage.h"

std::shared_ptr<UIImage> noisePicture(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = pixels + y * stride + x * 4;
      p[0] = static_cast<unsigned char>(random());
      p[1] = static_cast<unsigned char>(random());
      p[2] = static_cast<unsigned char>(random());
      // Alpha stays full because ARGB32 holds premultiplied colour: with a lower alpha, a random
      // colour byte could exceed it.
      p[3] = 255;
    }
  }
  cairo_surface_mark_dirty(surface);
  auto image = UIImage::imageWithSurface(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}
