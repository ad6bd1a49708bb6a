// The EXIF block of picked and received pictures.
#include "fuzz/FuzzInput.h"
#include "platform/foundation/Value.h"
#include "platform/photos/ExifReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Value exif = ExifReader::exifDictionary(fuzz::bytes(data, size));
  if (!exif.is_null() && !exif.is_object()) __builtin_trap();
  // What it gives goes to pages as JSON.
  if (exif.is_object() && !Values::jsonText(exif)) __builtin_trap();
  return 0;
}
