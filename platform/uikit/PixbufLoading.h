#pragma once

// Internal to the view layer: handing picture bytes to the system loaders, with a size limit read
// from the header before they allocate anything.
#include <cstddef>
#include <functional>
#include <utility>

#include "platform/foundation/ValueFwd.h"

typedef struct _GdkPixbufLoader GdkPixbufLoader;

namespace image_codec {

// The most pixels a picture may have: pages, chats and servers hand pictures in, and the loaders
// would otherwise allocate whatever a header declares (a few bytes can ask for gigabytes).
inline constexpr unsigned long long kMaxPixels = 100'000'000;

// The most frames of an animation that are drawn; each is a picture of the animation's full size.
inline constexpr std::size_t kMaxDrawnFrames = 1000;

// The pixel count a PNG, GIF (its screen or largest frame), BMP or JPEG header declares; 0 when the
// bytes are none of these or too short to tell, the most there is for a BMP header of a size no BMP has.
unsigned long long declaredPixels(const Data& data);
// The number of images in a GIF by its blocks; 0 for anything else.
std::size_t gifFrameCount(const Data& data);

// The size in pixels to decode a width × height picture at when it is drawn in a box of boxWidth ×
// boxHeight pixels: the least that covers the box either way round (a camera picture may yet be
// turned by its orientation), at most four times the box's pixels (a panorama keeps some of its
// width, not all of it), never larger than the picture. A box with a side of zero keeps it whole.
std::pair<int, int> drawnSize(int width, int height, double boxWidth, double boxHeight);

// Told a picture's size once its header is read, before any pixel: the size to decode it at.
using SizeForPicture = std::function<std::pair<int, int>(int width, int height)>;

// A loader that has read the whole picture, or null for bytes that are no picture or declare more
// than maxPixels (by their header, or by the size the loader reads before it allocates). The frames
// of an animation that are drawn share the limit: together they hold no more pixels than one
// picture may (an 84-byte GIF of two 99-megapixel frames took seconds and half a gigabyte). With
// `sizeFor` the loader scales while it reads: a JPEG is decoded at a fraction of its size, other
// formats whole (within the limit) and then scaled, and only the scaled picture is kept. The caller
// releases it with g_object_unref.
GdkPixbufLoader* loadPicture(const Data& data, unsigned long long maxPixels = kMaxPixels,
                             const SizeForPicture& sizeFor = nullptr);

}  // namespace image_codec
