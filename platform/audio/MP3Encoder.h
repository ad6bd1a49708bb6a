#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/ValueFwd.h"

// MP3 encoding with LAME, of 16-bit samples held in memory, in one call.
class MP3Encoder final {
 public:
  struct Settings {
    int channels = 1;
    int inSampleRate = 16000;
    int bitrateKbps = 128;
    // LAME's mode numbering: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono.
    int mode = 1;
    // 0 best and slowest to 9 worst and fastest.
    int quality = 2;
  };

  // Interleaved samples of `settings.channels` channels; nothing when LAME refuses the settings.
  static std::optional<Data> encode(const std::int16_t* samples, std::size_t sampleCount, const Settings& settings);

  MP3Encoder() = delete;
};
