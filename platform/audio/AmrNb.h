#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/ValueFwd.h"

// AMR narrow band (8 kHz, one channel) over opencore-amr, in the single-channel storage format of
// RFC 4867: the six bytes "#!AMR\n" and then the frames, each with its one-byte header.
namespace AmrNb {

inline constexpr const char kMagic[] = "#!AMR\n";
inline constexpr std::size_t kMagicLength = 6;
inline constexpr int kSampleRate = 8000;
inline constexpr std::size_t kSamplesPerFrame = 160;

// The longest voice message decoded: no recording of this system comes near it, and one frame of a
// single byte becomes 160 samples, so without a bound a few megabytes ask for gigabytes.
inline constexpr std::size_t kMaxSeconds = 600;
inline constexpr std::size_t kMaxFrames = kMaxSeconds * kSampleRate / kSamplesPerFrame;
// The largest file of kMaxFrames frames (a 12.2 kbit/s frame and its header are 32 bytes); a
// larger file is refused before it is read.
inline constexpr std::size_t kMaxFileBytes = kMagicLength + kMaxFrames * 32;

// Whole frames of 16-bit samples at 12.2 kbit/s without discontinuous transmission; samples past
// the last whole frame are left out, so fewer than 160 give the header alone.
Data encode(const std::int16_t* samples, std::size_t count);

// 160 samples per frame read; nothing when the header is missing or the file holds more than
// kMaxFrames frames. A frame cut short at the end of the file is left out, as a recording stopped
// mid-write would leave one.
std::optional<std::vector<std::int16_t>> decode(const std::uint8_t* bytes, std::size_t length);

}  // namespace AmrNb
