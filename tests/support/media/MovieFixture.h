#pragma once

// Small movie files made on the spot with GStreamer: VP8 pictures of the test pattern with a Vorbis
// tone, in WebM.
#include <gst/gst.h>

#include <string>

namespace movie_fixture {

// Writes `frames` pictures of width × height at 30 per second (and the tone for as long) to `path`;
// false when the encoders are missing or the file cannot be written.
inline bool write(const std::string& path, int frames, int width = 64, int height = 48) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  const int audioBuffers = frames * 44100 / 30 / 1024 + 1;
  const std::string line =
      "videotestsrc num-buffers=" + std::to_string(frames) + " ! video/x-raw,width=" + std::to_string(width) +
      ",height=" + std::to_string(height) + ",framerate=30/1 ! vp8enc deadline=1 ! webmmux name=mux ! filesink name=out "
      "audiotestsrc num-buffers=" + std::to_string(audioBuffers) + " ! audioconvert ! vorbisenc ! mux.";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
  if (error) {
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(out, "location", path.c_str(), nullptr);
  gst_object_unref(out);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

}  // namespace movie_fixture
