/*
 * Reduces a picture to one grey byte per pixel and has readers in a separately loaded module look
 * for a code in it. The module is looked up on the first picture that has pixels, and the outcome,
 * found or not, holds for the rest of the process. The found text comes back in a buffer owned by
 * the module, so it is copied out and handed back before returning. Without a picture, a module or
 * a code the answer is the same empty optional.
 */
#include "platform/services/QRCodeDecoder.h"

#include <cairo.h>
#include <gmodule.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/foundation/LoadableModule.h"
#include "platform/uikit/UIImage.h"

namespace {

constexpr char kModuleName[] = "chengfan-codes";

// The readers' entry points (QRCodeReaders.cpp), null when the module does not load.
struct Readers {
  char* (*read)(const unsigned char* grey, int width, int height, int kinds, std::size_t* length) = nullptr;
  void (*free)(char* text) = nullptr;
};

// A failed load is remembered too: the static is initialised once, so the message is printed once
// and later calls get the same null pointers.
const Readers& readers() {
  static const Readers loaded = [] {
    Readers found;
    gchar* built = g_module_build_path(LoadableModule::folder(kModuleName).c_str(), kModuleName);
    // The path is copied because GLib allocated `built` and it has to be released with g_free.
    const std::string path = built;
    g_free(built);
    // Never closed: loading it again for every picture would cost what it saves at start.
    GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
    gpointer read = nullptr;
    gpointer free = nullptr;
    if (!module) {
      std::fprintf(stderr, "code reader: no codes are read, the module does not load: %s\n", g_module_error());
    } else if (!g_module_symbol(module, "chengfan_codes_read", &read) ||
               !g_module_symbol(module, "chengfan_codes_free", &free)) {
      std::fprintf(stderr, "code reader: no codes are read, %s has no entry point: %s\n", path.c_str(), g_module_error());
    } else {
      // Both pointers are set only after both symbols were found, so a non-null `read` implies a
      // usable `free`.
      found.read = reinterpret_cast<decltype(found.read)>(read);
      found.free = reinterpret_cast<decltype(found.free)>(free);
    }
    return found;
  }();
  return loaded;
}

}  // namespace

std::optional<std::string> QRCodeDecoder::decodeImage(const std::shared_ptr<UIImage>& image, Kinds kinds) {
  if (!image || !image->surface()) return std::nullopt;
  cairo_surface_t* surface = image->surface();
  // cairo may still hold drawing back; direct reads of the pixel memory need a flush first.
  cairo_surface_flush(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!pixels || width <= 0 || height <= 0) return std::nullopt;
  const Readers& codes = readers();
  if (!codes.read) return std::nullopt;

  std::vector<unsigned char> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed width * 4, so rows are located by bytes and only then
    // read as 32-bit pixels. The grey buffer has no such padding.
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      // Premultiplied: the colour already carries its alpha; the rest of the pixel is paper.
      const unsigned a = p >> 24;
      // With premultiplied colour no channel exceeds alpha, so the sum below stays within 255:
      // opaque red gives 255 / 3 + 0 = 85, black at alpha 128 gives 0 + 127, and a clear pixel
      // gives 0 + 255.
      const unsigned sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<unsigned char>(sum / 3 + (255 - a));
    }
  }
  std::size_t length = 0;
  char* text = codes.read(grey.data(), width, height, static_cast<int>(kinds), &length);
  if (!text) return std::nullopt;
  // Built with the explicit length, since the text may contain zero bytes.
  std::string out(text, length);
  codes.free(text);
  return out;
}
