#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/ValueFwd.h"

// RIFF WAVE files of 16-bit integer PCM, the container of voice recordings.
namespace WaveFile {

inline constexpr std::size_t kHeaderLength = 44;

struct Pcm16 {
  int sampleRate = 0;
  int channels = 0;
  // Interleaved.
  std::vector<std::int16_t> samples;
};

// The canonical 44-byte header for `dataBytes` bytes of samples.
Data header(int sampleRate, int channels, std::uint32_t dataBytes);
Data encode(const std::int16_t* samples, std::size_t count, int sampleRate, int channels);
// Nothing unless the bytes are a WAVE file of 16-bit integer PCM with a format and a data chunk; a
// data chunk longer than the file (a recording cut short) is read as far as the file goes.
std::optional<Pcm16> decode(const std::uint8_t* bytes, std::size_t length);

}  // namespace WaveFile
