/*
 * Turns video samples into images and builds the pipelines that deliver them. A sample must have
 * caps, a positive size and enough bytes; it is then mapped, copied row by row into a cairo
 * surface and unmapped. A failure along the way gives null.
 */
#include "platform/photos/CameraSample.h"

#include <cairo.h>

#include <cstdio>
#include <cstring>

#include "platform/uikit/UIImage.h"

std::shared_ptr<UIImage> cameraImageFromSample(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstStructure* shape = caps ? gst_caps_get_structure(caps, 0) : nullptr;
  int width = 0;
  int height = 0;
  if (!buffer || !shape || !gst_structure_get_int(shape, "width", &width) ||
      !gst_structure_get_int(shape, "height", &height) || width <= 0 || height <= 0) {
    return nullptr;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
  // BGRx rows are 4-byte aligned already; cairo's RGB24 is the same layout on little-endian machines.
  const int sourceStride = width * 4;
  std::shared_ptr<UIImage> image;
  // The product is computed in gsize, not int. A 640 × 480 sample needs 2560 * 480 = 1,228,800
  // bytes; with fewer, the copy would read past the mapping.
  if (map.size >= static_cast<gsize>(sourceStride) * height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface);
      unsigned char* pixels = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < height; ++y) {
        // Cairo chooses its own stride, so source and target rows may start at different offsets.
        std::memcpy(pixels + y * stride, map.data + y * sourceStride, sourceStride);
        for (int x = 0; x < width; ++x) pixels[y * stride + x * 4 + 3] = 0xFF;  // x means opaque
      }
      cairo_surface_mark_dirty(surface);
      image = UIImage::imageWithSurface(surface, 1);
    }
    cairo_surface_destroy(surface);
  }
  gst_buffer_unmap(buffer, &map);
  return image;
}

GstElement* cameraPipeline(const std::string& line) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
  if (error) {
    std::fprintf(stderr, "camera: %s\n", error->message);
    g_error_free(error);
    // GStreamer can report an error and still return a partly built pipeline, so both are
    // released.
    if (pipeline) gst_object_unref(pipeline);
    return nullptr;
  }
  return pipeline;
}
