#pragma once

#include "platform/foundation/ValueFwd.h"

// The EXIF dictionary of a picture file, with the platform's key names: "DateTimeOriginal",
// "LensMake", "LensModel" (texts) and "PixelXDimension", "PixelYDimension" (numbers), each only
// when the file has it.
class ExifReader final {
 public:
  // Null when the bytes carry no EXIF block.
  static Value exifDictionary(const Data& data);

  ExifReader() = delete;
};
