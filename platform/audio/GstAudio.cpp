/*
 * Starts GStreamer on first use, turns a textual pipeline fragment into a bin, and converts GLib
 * errors into NSError under one domain.
 */
#include "platform/audio/GstAudio.h"

#include <mutex>

namespace GstAudio {

void ensureInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

GstElement* makeBin(const std::string& description, NSError* error) {
  ensureInitialized();
  GError* failure = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &failure);
  if (failure) {
    if (error) *error = errorFromGError(failure, 1);
    g_error_free(failure);
    // The parser can return a partly built bin together with an error; it is released here because
    // the caller sees only null.
    if (bin) gst_object_unref(bin);
    return nullptr;
  }
  return bin;
}

NSError errorFromGError(const GError* error, long code) {
  NSError out;
  out.domain = kErrorDomain;
  out.code = code;
  out.localizedDescription = error && error->message ? error->message : "audio failure";
  return out;
}

}  // namespace GstAudio
