/*
 * Adds a small EXIF block to a JPEG held in memory, so a test can choose what the picture says
 * about itself. The fields that are set go into a libexif tree, which is saved to bytes and
 * spliced in as a segment ahead of the rest of the picture, whose own bytes stay as they were.
 */
#pragma once

// Test pictures with an EXIF block, as cameras write them.
#include <libexif/exif-data.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

namespace exif_fixture {

struct Fields {
  std::string time;       // DateTimeOriginal
  std::string lensMake;   // LensMake
  std::string lensModel;  // LensModel
  std::optional<long> width;
  std::optional<long> height;
};

// The directory takes its own reference to the entry, so the unref at the end gives up just this
// function's. The size counts the closing NUL, which calloc supplies: "abc" is stored as 4 bytes.
inline void putText(ExifData* exif, ExifTag tag, const std::string& text) {
  ExifEntry* entry = exif_entry_new();
  exif_content_add_entry(exif->ifd[EXIF_IFD_EXIF], entry);
  entry->tag = tag;
  entry->format = EXIF_FORMAT_ASCII;
  entry->components = text.size() + 1;
  entry->size = static_cast<unsigned>(text.size() + 1);
  entry->data = static_cast<unsigned char*>(calloc(1, entry->size));
  std::memcpy(entry->data, text.c_str(), text.size());
  exif_entry_unref(entry);
}

inline void putLong(ExifData* exif, ExifTag tag, long value) {
  ExifEntry* entry = exif_entry_new();
  exif_content_add_entry(exif->ifd[EXIF_IFD_EXIF], entry);
  entry->tag = tag;
  entry->format = EXIF_FORMAT_LONG;
  entry->components = 1;
  entry->size = 4;
  entry->data = static_cast<unsigned char*>(calloc(1, 4));
  // The tree's byte order has to be set before this, since the four bytes are laid out by it.
  exif_set_long(entry->data, exif_data_get_byte_order(exif), static_cast<ExifLong>(value));
  exif_entry_unref(entry);
}

// The JPEG with an APP1 block holding the fields, placed right after its start marker.
inline Data withExif(const Data& jpeg, const Fields& fields) {
  ExifData* exif = exif_data_new();
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  if (!fields.time.empty()) putText(exif, EXIF_TAG_DATE_TIME_ORIGINAL, fields.time);
  if (!fields.lensMake.empty()) putText(exif, EXIF_TAG_LENS_MAKE, fields.lensMake);
  if (!fields.lensModel.empty()) putText(exif, EXIF_TAG_LENS_MODEL, fields.lensModel);
  if (fields.width) putLong(exif, EXIF_TAG_PIXEL_X_DIMENSION, *fields.width);
  if (fields.height) putLong(exif, EXIF_TAG_PIXEL_Y_DIMENSION, *fields.height);
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif, &block, &size);
  exif_data_unref(exif);
  Data out(jpeg.begin(), jpeg.begin() + 2);
  // The length counts its own two bytes but not the marker, and goes high byte first although the
  // block inside is little-endian: a block of 300 bytes gives 302, written 01 2E. It must fit in
  // 16 bits.
  const unsigned length = size + 2;
  out.push_back(0xFF);
  out.push_back(0xE1);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.insert(out.end(), block, block + size);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  free(block);
  return out;
}

}  // namespace exif_fixture
