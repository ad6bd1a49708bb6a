#include "platform/uikit/PixbufLoading.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

namespace image_codec {
namespace {

struct GifLayout {
  std::size_t frames = 0;
  unsigned long long largestFrame = 0;  // pixels
};

// The images of a GIF, by walking its blocks (gdk-pixbuf only offers an endless iterator).
GifLayout gifLayout(const Data& d) {
  GifLayout layout;
  if (d.size() < 13 || std::string(d.begin(), d.begin() + 3) != "GIF") return layout;
  std::size_t pos = 13;
  if (d[10] & 0x80) pos += 3u * (1u << ((d[10] & 0x07) + 1));
  auto skipSubBlocks = [&] {
    while (pos < d.size() && d[pos] != 0) pos += d[pos] + 1u;
    ++pos;
  };
  while (pos < d.size()) {
    const uint8_t block = d[pos];
    if (block == 0x21) {
      pos += 2;
      skipSubBlocks();
    } else if (block == 0x2C) {
      if (pos + 10 > d.size()) break;
      const unsigned long long width = d[pos + 5] | (d[pos + 6] << 8),
                               height = d[pos + 7] | (d[pos + 8] << 8);
      layout.largestFrame = std::max(layout.largestFrame, width * height);
      const uint8_t flags = d[pos + 9];
      pos += 10;
      if (flags & 0x80) pos += 3u * (1u << ((flags & 0x07) + 1));
      ++pos;  // LZW minimum code size
      skipSubBlocks();
      ++layout.frames;
    } else if (block == 0x3B) {
      break;  // the trailer
    } else {
      ++pos;  // the system loader passes over a byte that begins no block, to the next that does
    }
  }
  return layout;
}

std::uint32_t be32(const Data& d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
         d[at + 3];
}
std::uint32_t le32(const Data& d, std::size_t at) {
  return (std::uint32_t{d[at + 3]} << 24) | (std::uint32_t{d[at + 2]} << 16) |
         (std::uint32_t{d[at + 1]} << 8) | d[at];
}
unsigned le16(const Data& d, std::size_t at) { return d[at] | (d[at + 1] << 8); }
unsigned be16(const Data& d, std::size_t at) { return (d[at] << 8) | d[at + 1]; }

// A JPEG's size is in its first start-of-frame segment.
unsigned long long jpegPixels(const Data& d) {
  std::size_t pos = 2;
  while (pos + 4 <= d.size()) {
    if (d[pos] != 0xFF) return 0;
    const uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    const unsigned length = be16(d, pos + 2);
    const bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      if (pos + 9 > d.size()) return 0;
      return static_cast<unsigned long long>(be16(d, pos + 5)) * be16(d, pos + 7);
    }
    if (marker == 0xDA || length < 2) return 0;  // the scan, or damage, before any frame header
    pos += 2 + length;
  }
  return 0;
}

struct LoaderGuard {
  unsigned long long maxPixels = kMaxPixels;
  const SizeForPicture* sizeFor = nullptr;
  bool refused = false;
};

// The loader tells the size as soon as it has read the header, before it allocates: a size of zero
// makes it stop there. This covers the formats declaredPixels does not read.
void onSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* guard = static_cast<LoaderGuard*>(data);
  if (width > 0 && height > 0 &&
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) <= guard->maxPixels) {
    if (guard->sizeFor && *guard->sizeFor) {
      const auto [w, h] = (*guard->sizeFor)(width, height);
      if (w > 0 && h > 0 && (w != width || h != height)) gdk_pixbuf_loader_set_size(loader, w, h);
    }
    return;
  }
  guard->refused = true;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

unsigned long long declaredPixels(const Data& d) {
  const auto starts = [&d](std::string_view magic) {
    return d.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), d.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) {
    return d.size() >= 24 ? static_cast<unsigned long long>(be32(d, 16)) * be32(d, 20) : 0;
  }
  if (starts("GIF8")) {
    if (d.size() < 10) return 0;
    const unsigned long long screen = static_cast<unsigned long long>(le16(d, 6)) * le16(d, 8);
    return std::max(screen, gifLayout(d).largestFrame);
  }
  if (starts("BM")) {
    // The loader buffers the headers up to the pixel data at the offset the file header states: an
    // offset past the end of the bytes given is refused before it can allocate that much.
    if (d.size() >= 14 && le32(d, 10) > d.size()) return std::numeric_limits<unsigned long long>::max();
    if (d.size() < 26) return 0;
    const std::uint32_t header = le32(d, 14);
    if (header == 12) return static_cast<unsigned long long>(le16(d, 18)) * le16(d, 20);
    // The loader allocates the info header at the size it states: a size no BMP has is refused.
    constexpr std::uint32_t kInfoHeaderSizes[] = {16, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(kInfoHeaderSizes), std::end(kInfoHeaderSizes), header) ==
        std::end(kInfoHeaderSizes)) {
      return std::numeric_limits<unsigned long long>::max();
    }
    // The height is negative for rows stored top down.
    const auto width = static_cast<std::int32_t>(le32(d, 18)),
               height = static_cast<std::int32_t>(le32(d, 22));
    return static_cast<unsigned long long>(std::abs(static_cast<long long>(width))) *
           static_cast<unsigned long long>(std::abs(static_cast<long long>(height)));
  }
  if (starts("\xFF\xD8")) return jpegPixels(d);
  return 0;
}

std::size_t gifFrameCount(const Data& data) { return gifLayout(data).frames; }

std::pair<int, int> drawnSize(int width, int height, double boxWidth, double boxHeight) {
  if (width <= 0 || height <= 0 || !(boxWidth > 0) || !(boxHeight > 0)) return {width, height};
  const double w = width, h = height;
  // Covering the box as it stands, or turned a quarter.
  const double most = 4 * boxWidth * boxHeight;
  double factor = std::max({boxWidth / w, boxHeight / h, boxWidth / h, boxHeight / w});
  factor = std::min({factor, 1.0, std::sqrt(most / (w * h))});
  if (factor >= 1) return {width, height};
  int outWidth = std::max(1, static_cast<int>(std::lround(w * factor)));
  int outHeight = std::max(1, static_cast<int>(std::lround(h * factor)));
  // A side held at one pixel leaves the other to the limit alone.
  if (static_cast<double>(outWidth) * outHeight > most) {
    (outWidth >= outHeight ? outWidth : outHeight) =
        std::max(1, static_cast<int>(most / std::min(outWidth, outHeight)));
  }
  return {outWidth, outHeight};
}

GdkPixbufLoader* loadPicture(const Data& data, unsigned long long maxPixels, const SizeForPicture& sizeFor) {
  if (data.empty()) return nullptr;
  const unsigned long long declared = declaredPixels(data);
  const std::size_t frames = std::clamp<std::size_t>(gifFrameCount(data), 1, kMaxDrawnFrames);
  if (declared > maxPixels || declared > maxPixels / frames) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  LoaderGuard guard{maxPixels, &sizeFor};
  const gulong handler = g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &guard);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
  g_clear_error(&error);
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  g_clear_error(&error);
  g_signal_handler_disconnect(loader, handler);
  if (!written || !closed || guard.refused) {
    g_object_unref(loader);
    return nullptr;
  }
  return loader;
}

}  // namespace image_codec
