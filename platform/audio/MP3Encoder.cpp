/*
 * Encodes a whole block of 16-bit samples to MP3 in one pass: LAME is configured, fed all frames
 * at once and flushed, and the output is trimmed to the bytes written.
 */
#include "platform/audio/MP3Encoder.h"

#include <lame/lame.h>

#include <climits>
#include <memory>
#include <vector>

std::optional<Data> MP3Encoder::encode(const std::int16_t* samples, std::size_t sampleCount,
                                       const Settings& settings) {
  if (settings.channels < 1 || settings.channels > 2) return std::nullopt;
  const std::size_t frames = sampleCount / static_cast<std::size_t>(settings.channels);
  // At this limit the buffer below is about 1.34 billion bytes, so the frame count and the buffer
  // size both still fit LAME's int parameters.
  if (frames > static_cast<std::size_t>(INT_MAX / 2)) return std::nullopt;
  std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), lame_close);
  if (!lame) return std::nullopt;
  lame_set_num_channels(lame.get(), settings.channels);
  lame_set_in_samplerate(lame.get(), settings.inSampleRate);
  lame_set_brate(lame.get(), settings.bitrateKbps);
  lame_set_mode(lame.get(), static_cast<MPEG_mode>(settings.mode));
  lame_set_quality(lame.get(), settings.quality);
  if (lame_init_params(lame.get()) < 0) return std::nullopt;

  // LAME's own bound for one call: 1.25 × samples + 7200 bytes.
  Data out(frames + frames / 4 + 7200 + 7200);
  const int count = static_cast<int>(frames);
  int written = 0;
  if (frames > 0) {
    // For mono the same pointer serves as left and right.
    written = settings.channels == 1
                  ? lame_encode_buffer(lame.get(), samples, samples, count, out.data(), static_cast<int>(out.size()))
                  : lame_encode_buffer_interleaved(lame.get(), const_cast<short*>(samples), count, out.data(),
                                                   static_cast<int>(out.size()));
    if (written < 0) return std::nullopt;
  }
  // LAME holds back its last frames until flushed; they go behind the bytes already written, where
  // the second 7200 bytes leave room.
  const int flushed = lame_encode_flush(lame.get(), out.data() + written, static_cast<int>(out.size()) - written);
  if (flushed < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written + flushed));
  return out;
}
