// Voice files: received AMR files decoded for playing, recorded WAV files encoded for sending.
#include "fuzz/FuzzInput.h"
#include "platform/audio/AmrNb.h"
#include "platform/audio/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto samples = AmrNb::decode(data, size)) {
    if (samples->size() % AmrNb::kSamplesPerFrame != 0) __builtin_trap();
    if (samples->size() > AmrNb::kMaxFrames * AmrNb::kSamplesPerFrame) __builtin_trap();
    const Data wave = WaveFile::encode(samples->data(), samples->size(), AmrNb::kSampleRate, 1);
    const auto back = WaveFile::decode(wave.data(), wave.size());
    if (!back || back->samples != *samples) __builtin_trap();
  }
  if (const auto wave = WaveFile::decode(data, size)) {
    if (wave->channels < 1 || wave->samples.size() % static_cast<std::size_t>(wave->channels) != 0) __builtin_trap();
    const Data amr = AmrNb::encode(wave->samples.data(), wave->samples.size());
    // What the encoder writes, the decoder reads back frame for frame.
    const auto decoded = AmrNb::decode(amr.data(), amr.size());
    if (!decoded || decoded->size() != wave->samples.size() / AmrNb::kSamplesPerFrame * AmrNb::kSamplesPerFrame) {
      __builtin_trap();
    }
  }
  return 0;
}
