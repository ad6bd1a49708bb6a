/*
 * Turns encoded picture bytes into UIImage objects and UIImage objects into PNG or JPEG bytes. For
 * decoding, loadPicture yields a gdk-pixbuf loader, and its frames or its still picture are copied
 * pixel by pixel into Cairo surfaces that the images are built on. PNG is written by Cairo
 * straight from the image's surface, while JPEG first goes through a pixbuf copy. The two
 * libraries differ in channel layout and in premultiplication, so each copy loop converts every
 * pixel.
 */
#include "platform/uikit/ImageCodec.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/uikit/PixbufLoading.h"
#include "platform/uikit/UIImage.h"

namespace image_codec {
namespace {

// The caller destroys the returned surface even when its status is an error, because Cairo then
// hands back an inert surface instead of null.
cairo_surface_t* surfaceFromPixbuf(const GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Rows may be padded, so both loops step by the stride and not by width times channels.
  const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  // Cairo needs a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may go on using stale content.
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int dstStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const guchar* s = src + y * srcStride;
    auto* d = reinterpret_cast<uint32_t*>(dst + y * dstStride);
    for (int x = 0; x < w; ++x, s += channels) {
      // The fourth byte exists only with alpha; without it s[3] would already be the next pixel's
      // red.
      const uint32_t a = alpha ? s[3] : 255;
      // Cairo keeps premultiplied colour.
      const uint32_t r = (s[0] * a + 127) / 255, g = (s[1] * a + 127) / 255, b = (s[2] * a + 127) / 255;
      // ARGB32 is a native-endian word with alpha in the top byte, so shifts fit either byte
      // order. Red 200 at alpha 128 is stored as (25600 + 127) / 255 = 100.
      d[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Expects an image surface with 32-bit pixels. The caller owns the returned pixbuf, which is null
// when it can't be allocated.
GdkPixbuf* pixbufFromSurface(cairo_surface_t* surface, bool keepAlpha) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* src = cairo_image_surface_get_data(surface);
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, keepAlpha, 8, w, h);
  if (!pixbuf) return nullptr;
  guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
  const int dstStride = gdk_pixbuf_get_rowstride(pixbuf), channels = keepAlpha ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(src + y * stride);
    guchar* d = dst + y * dstStride;
    for (int x = 0; x < w; ++x, d += channels) {
      const uint32_t p = s[x], a = p >> 24;
      // Red 100 at alpha 128 comes back as (25500 + 64) / 128 = 199, so a round trip can lose a
      // step. The cap holds colours above their alpha at 255, and alpha 0 must not reach the
      // division.
      auto unpremultiply = [&](uint32_t c) -> guchar {
        if (!keepAlpha) return static_cast<guchar>(c);  // over black, as a picture without alpha shows it
        return a == 0 ? 0 : static_cast<guchar>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
      };
      d[0] = unpremultiply((p >> 16) & 0xFF);
      d[1] = unpremultiply((p >> 8) & 0xFF);
      d[2] = unpremultiply(p & 0xFF);
      if (keepAlpha) d[3] = static_cast<guchar>(a);
    }
  }
  return pixbuf;
}

std::shared_ptr<UIImage> fromPixbuf(const GdkPixbuf* pixbuf, CGFloat scale) {
  cairo_surface_t* surface = surfaceFromPixbuf(pixbuf);
  auto image = UIImage::imageWithSurface(surface, scale);
  cairo_surface_destroy(surface);
  return image;
}

// Every frame of an animation, with the loop's total duration.
std::vector<std::shared_ptr<UIImage>> frames(GdkPixbufAnimation* animation, std::size_t count, CGFloat scale,
                                             double* duration) {
  std::vector<std::shared_ptr<UIImage>> out;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal time{0, 0};
  // The iterator runs on a clock that starts at zero and moves only by the delays added below, so
  // no real time passes. A looping animation never runs out, which is why `count` bounds the walk.
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
  double total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    if (!frame) break;
    if (auto image = fromPixbuf(frame, scale)) out.push_back(image);
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    // A negative delay means the frame stays for good, so nothing follows it.
    if (delay < 0) break;
    // Delays are in milliseconds: 100 adds 0.1 seconds to the total and 100000 microseconds to the
    // clock.
    total += delay / 1000.0;
    g_time_val_add(&time, static_cast<glong>(delay) * 1000);
    gdk_pixbuf_animation_iter_advance(iter, &time);
  }
  g_object_unref(iter);
  G_GNUC_END_IGNORE_DEPRECATIONS
  *duration = total;
  return out;
}

gboolean appendBytes(const gchar* buf, gsize count, GError**, gpointer data) {
  auto* out = static_cast<Data*>(data);
  out->insert(out->end(), buf, buf + count);
  return TRUE;
}

}  // namespace

// A file that can't be opened leaves `data` untouched; an empty one clears it and returns true.
bool readFile(const std::string& path, Data* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::shared_ptr<UIImage> decode(const Data& data, CGFloat scale, unsigned long long maxPixels,
                                const CGSize& drawnPixels) {
  // sizeFor records the longer side of the whole picture and of the decoded one here. Without a
  // call both stay 0 and the scale is left alone.
  int wholeSide = 0, decodedSide = 0;
  const SizeForPicture sizeFor = [&](int width, int height) {
    const auto size = drawnSize(width, height, drawnPixels.width, drawnPixels.height);
    wholeSide = std::max(width, height);
    decodedSide = std::max(size.first, size.second);
    return size;
  };
  GdkPixbufLoader* loader = loadPicture(data, maxPixels, sizeFor);
  if (!loader) return nullptr;
  // Fewer pixels for the same points.
  if (decodedSide > 0 && decodedSide < wholeSide) scale *= static_cast<CGFloat>(decodedSide) / wholeSide;
  std::shared_ptr<UIImage> image;
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
  const std::size_t count = gifFrameCount(data);
  if (animation && count > 1 && !gdk_pixbuf_animation_is_static_image(animation)) {
    double duration = 0;
    auto list = frames(animation, std::min(count, kMaxDrawnFrames), scale, &duration);
    if (list.size() > 1) {
      image = UIImage::animatedImageWithImages(std::move(list), duration);
    } else if (!list.empty()) {
      image = list.front();
    }
  }
  // Still pictures come here, and so do animations that gave no usable frame.
  if (!image) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      // Honour the EXIF orientation of camera pictures.
      GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
      image = fromPixbuf(oriented ? oriented : pixbuf, scale);
      if (oriented) g_object_unref(oriented);
    }
  }
  // Released last, since the animation and the pixbuf used above belong to the loader.
  g_object_unref(loader);
  return image;
}

Data encodePNG(const UIImage& image) {
  Data out;
  // Cairo takes a plain function pointer, so the lambda captures nothing and reaches `out` through
  // the closure argument.
  cairo_surface_write_to_png_stream(
      image.surface(),
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        auto* d = static_cast<Data*>(closure);
        d->insert(d->end(), bytes, bytes + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

Data encodeJPEG(const UIImage& image, CGFloat quality) {
  Data out;
  GdkPixbuf* pixbuf = pixbufFromSurface(image.surface(), false);
  if (!pixbuf) return out;
  // Quality is limited to 0..1 and becomes a percentage of at least 1: 0.8 gives "80", 0 gives "1"
  // and 1.7 gives "100".
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  const std::string text = std::to_string(std::max(1, q));
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_callback(pixbuf, appendBytes, &out, "jpeg", &error, "quality", text.c_str(), nullptr)) {
    // Some bytes may have been appended before the failure, so they are dropped.
    out.clear();
  }
  g_clear_error(&error);
  g_object_unref(pixbuf);
  return out;
}

}  // namespace image_codec

Data UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
  return image ? image_codec::encodePNG(*image) : Data();
}

Data UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat compressionQuality) {
  return image ? image_codec::encodeJPEG(*image, compressionQuality) : Data();
}
