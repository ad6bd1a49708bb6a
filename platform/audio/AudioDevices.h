#pragma once

#include <cstddef>
#include <string>

// Where sound comes from and goes to, as GStreamer pipeline fragments: the desktop's own devices by
// default ("autoaudiosrc" and "autoaudiosink": PipeWire, PulseAudio or ALSA, as the desktop has).
// These are settings of the device, never built from what a page sends. Tests put a test tone, a
// recorded file or a silent sink in their place. A fragment ends in an element (caps alone cannot
// end one).
class AudioDevices final {
 public:
  static constexpr const char* kDefaultInput = "autoaudiosrc";
  static constexpr const char* kDefaultOutput = "autoaudiosink";

  static std::string inputDescription();
  // "" restores the default.
  static void setInputDescription(const std::string& description);
  static std::string outputDescription();
  static void setOutputDescription(const std::string& description);

  // How many times the microphone was opened since the start (or the last reset).
  static std::size_t microphoneOpenings();
  static void noteMicrophoneOpened();

  // Back to the desktop's devices and no openings counted (tests).
  static void reset();

  AudioDevices() = delete;
};
