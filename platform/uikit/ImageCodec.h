#pragma once

// Internal to the view layer: decoding and encoding pictures with gdk-pixbuf and Cairo.
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/PixbufLoading.h"

class UIImage;

namespace image_codec {

bool readFile(const std::string& path, Data* data);
// Null for bytes that are no picture or declare more than maxPixels (refused from the header, before
// anything is allocated); an animated GIF gives its first frame with every frame in images().
// With a box of `drawnPixels` (device pixels) it is decoded at drawnSize() only, and keeps the size
// in points it has whole at `scale`: its scale shrinks by what was left out.
std::shared_ptr<UIImage> decode(const Data& data, CGFloat scale, unsigned long long maxPixels = kMaxPixels,
                                const CGSize& drawnPixels = CGSizeZero);
Data encodePNG(const UIImage& image);
Data encodeJPEG(const UIImage& image, CGFloat quality);

}  // namespace image_codec
