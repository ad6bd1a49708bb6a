/*
 * Picks a few tags out of a picture's Exif IFD and returns them as a dictionary. libexif parses
 * the bytes, then textOf and numberOf convert single entries. The entries belong to the ExifData,
 * so it is released only after the last one is read.
 */
#include "platform/photos/ExifReader.h"

#include <libexif/exif-data.h>

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace {

std::string textOf(ExifEntry* entry) {
  // Texts of foreign files may lack their terminator: read at most the declared size.
  if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data) return "";
  std::string text(reinterpret_cast<const char*>(entry->data), entry->size);
  const auto end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Takes a single SHORT or LONG, since pixel dimensions may be stored as either. The file's byte
// order decides the value: the bytes 0F C0 are 4032 in Motorola order but 49167 in Intel order.
std::optional<long long> numberOf(ExifData* exif, ExifEntry* entry) {
  if (!entry || !entry->data || entry->components != 1) return std::nullopt;
  const ExifByteOrder order = exif_data_get_byte_order(exif);
  if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) return exif_get_short(entry->data, order);
  if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4) return exif_get_long(entry->data, order);
  return std::nullopt;
}

}  // namespace

Value ExifReader::exifDictionary(const Data& data) {
  if (data.empty()) return Value();
  ExifData* exif = exif_data_new_from_data(data.data(), static_cast<unsigned int>(data.size()));
  if (!exif) return Value();
  ExifContent* ifd = exif->ifd[EXIF_IFD_EXIF];
  if (!ifd || ifd->count == 0) {
    exif_data_unref(exif);
    return Value();
  }
  Value dictionary = Value::object();
  for (auto [tag, key] : {std::pair{EXIF_TAG_DATE_TIME_ORIGINAL, "DateTimeOriginal"},
                          std::pair{EXIF_TAG_LENS_MAKE, "LensMake"},
                          std::pair{EXIF_TAG_LENS_MODEL, "LensModel"}}) {
    ExifEntry* entry = exif_content_get_entry(ifd, tag);
    // The key is set whenever the tag exists, so an entry that is not ASCII gives an empty text;
    // the numbers below leave their key out instead.
    if (entry) dictionary[key] = textOf(entry);
  }
  for (auto [tag, key] :
       {std::pair{EXIF_TAG_PIXEL_X_DIMENSION, "PixelXDimension"}, std::pair{EXIF_TAG_PIXEL_Y_DIMENSION, "PixelYDimension"}}) {
    if (auto number = numberOf(exif, exif_content_get_entry(ifd, tag))) dictionary[key] = *number;
  }
  exif_data_unref(exif);
  return dictionary;
}
