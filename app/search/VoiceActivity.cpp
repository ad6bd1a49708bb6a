/*
 * Turns PCM buffers into a loudness and a decision to stop, counting time in samples and not by a
 * clock.
 */
#include "app/search/VoiceActivity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/foundation/Value.h"

VoiceActivity::VoiceActivity(double beginSilenceSeconds, double endSilenceSeconds, int sampleRate)
    : beginSilenceSeconds_(beginSilenceSeconds), endSilenceSeconds_(endSilenceSeconds), sampleRate_(sampleRate) {}

void VoiceActivity::reset() {
  speaking_ = false;
  silentSamples_ = heardSamples_ = 0;
}

VoiceActivity::Heard VoiceActivity::hear(const Data& pcm) {
  Heard heard;
  // An odd last byte is dropped.
  const std::size_t samples = pcm.size() / 2;
  if (samples == 0) return heard;
  double sum = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto sample = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    sum += static_cast<double>(sample) * sample;
  }
  const double rms = std::sqrt(sum / static_cast<double>(samples));
  // An rms of 1000 is about -30.3 dB; adding 60 gives 29.7, cut to 29 and halved to 14. Speech,
  // volume 7 and up, starts near an rms of 164.
  heard.volume = rms < 1 ? 0 : std::clamp(static_cast<int>(20 * std::log10(rms / 32768.0) + 60) / 2, 0, 30);
  heardSamples_ += samples;
  if (heard.volume > kSpeechVolume) {
    speaking_ = true;
    silentSamples_ = 0;
  } else {
    silentSamples_ += samples;
  }
  // At 16000 samples a second, 1.5 seconds means 24000 silent samples in a row.
  const bool endOfSpeech = speaking_ && silentSamples_ >= endSilenceSeconds_ * sampleRate_;
  const bool noSpeech = !speaking_ && heardSamples_ >= beginSilenceSeconds_ * sampleRate_;
  heard.ended = endOfSpeech || noSpeech;
  return heard;
}
