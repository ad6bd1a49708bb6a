#pragma once

#include <gst/gst.h>

#include <string>

#include "platform/foundation/NSError.h"

// What the audio classes share of GStreamer (this folder's sources only).
namespace GstAudio {

inline constexpr const char* kErrorDomain = "AudioErrorDomain";

// Initialises GStreamer once per process; safe from any thread.
void ensureInitialized();

// A bin made from a device fragment, with its open pad ghosted; null and `error` filled on failure.
GstElement* makeBin(const std::string& description, NSError* error);

NSError errorFromGError(const GError* error, long code);

}  // namespace GstAudio
