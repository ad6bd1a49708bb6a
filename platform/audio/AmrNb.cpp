#include "platform/audio/AmrNb.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>
#include <memory>

namespace {

// Bytes of speech data per frame type (RFC 4867, 12.2 kbit/s is type 7); types 9 to 14 carry no
// speech this decoder can use and 15 is "no data".
constexpr std::size_t kFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

Data AmrNb::encode(const std::int16_t* samples, std::size_t count) {
  Data out(kMagic, kMagic + kMagicLength);
  const std::size_t frames = count / kSamplesPerFrame;
  if (frames == 0) return out;
  std::unique_ptr<void, decltype(&Encoder_Interface_exit)> state(Encoder_Interface_init(0), Encoder_Interface_exit);
  if (!state) return out;
  out.reserve(kMagicLength + frames * (kFrameBytes[MR122] + 1));
  unsigned char frame[64];
  for (std::size_t i = 0; i < frames; ++i) {
    const int written =
        Encoder_Interface_Encode(state.get(), MR122, samples + i * kSamplesPerFrame, frame, 0);
    if (written > 0) out.insert(out.end(), frame, frame + written);
  }
  return out;
}

std::optional<std::vector<std::int16_t>> AmrNb::decode(const std::uint8_t* bytes, std::size_t length) {
  if (length < kMagicLength || std::memcmp(bytes, kMagic, kMagicLength) != 0) return std::nullopt;
  // The frames are counted before anything is decoded.
  std::size_t frames = 0;
  for (std::size_t at = kMagicLength; at < length; at += 1 + kFrameBytes[(bytes[at] >> 3) & 0x0F]) {
    if (at + 1 + kFrameBytes[(bytes[at] >> 3) & 0x0F] > length) break;
    if (++frames > kMaxFrames) return std::nullopt;
  }
  std::unique_ptr<void, decltype(&Decoder_Interface_exit)> state(Decoder_Interface_init(), Decoder_Interface_exit);
  if (!state) return std::nullopt;
  std::vector<std::int16_t> samples;
  samples.reserve(frames * kSamplesPerFrame);
  std::size_t at = kMagicLength;
  // The decoder reads past a short frame's end for some types, so each frame goes through a buffer.
  unsigned char frame[64] = {};
  while (at < length) {
    const std::size_t size = 1 + kFrameBytes[(bytes[at] >> 3) & 0x0F];
    if (at + size > length) break;
    std::memset(frame, 0, sizeof frame);
    std::memcpy(frame, bytes + at, size);
    const std::size_t first = samples.size();
    samples.resize(first + kSamplesPerFrame);
    Decoder_Interface_Decode(state.get(), frame, samples.data() + first, 0);
    at += size;
  }
  return samples;
}
