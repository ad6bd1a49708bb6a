#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/foundation/TestOutput.h"

// GStreamer keeps its plug-in registry in the build tree's test output, not the user's cache.
inline const bool kTestGstRegistry = g_setenv("GST_REGISTRY", testOutputPath("gstreamer-registry.bin").c_str(), TRUE);

// Decodes a sound file with GStreamer into 16-bit samples of one channel at `rate`, independently
// of the classes under test.
inline std::vector<std::int16_t> decodeToMono16(const std::string& path, int rate) {
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  g_object_set(source, "location", path.c_str(), nullptr);
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, rate,
                                      "channels", G_TYPE_INT, 1, nullptr);
  g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, resample, sink, nullptr);
  gst_element_link(source, decode);
  gst_element_link_many(convert, resample, sink, nullptr);
  g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer target) {
                     GstPad* sinkPad = gst_element_get_static_pad(static_cast<GstElement*>(target), "sink");
                     if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
                     gst_object_unref(sinkPad);
                   }),
                   convert);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<std::int16_t> samples;
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* values = reinterpret_cast<const std::int16_t*>(map.data);
      samples.insert(samples.end(), values, values + map.size / 2);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return samples;
}

// Swings from below -1000 to above +1000: a tone's frequency per second of it. Near-silent padding
// and coding noise count nothing.
inline std::size_t risingSwings(const std::vector<std::int16_t>& samples) {
  std::size_t rises = 0;
  bool low = false;
  for (std::int16_t value : samples) {
    if (value < -1000) low = true;
    if (value > 1000 && low) {
      ++rises;
      low = false;
    }
  }
  return rises;
}

inline int peak(const std::vector<std::int16_t>& samples) {
  int most = 0;
  for (std::int16_t value : samples) most = std::max(most, std::abs(static_cast<int>(value)));
  return most;
}

// A tone of `seconds` at 16 kHz as 16-bit samples: frequency and amplitude (of 32767).
inline std::vector<std::int16_t> tone(double seconds, double frequency, double amplitude) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / 16000.0));
  }
  return samples;
}
