// A 60 s voice note's MP3 copy as playback and upload make it (the recording read from its file,
// encoded, written as a new file) beside its floor: LAME alone on the same samples in memory, with
// the same settings.
#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/search/RecordHelper.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "bench/SideBySide.h"
#include "platform/foundation/Sandbox.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 16000;

// A spoken-like signal: two tones whose loudness swells, so the encoder has work in every frame.
const std::vector<std::int16_t>& voiceSamples() {
  static const std::vector<std::int16_t> samples = [] {
    std::vector<std::int16_t> out(static_cast<std::size_t>(kSeconds) * kRate);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
      out[i] = static_cast<std::int16_t>(9000 * swell * (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 1250 * t)));
    }
    return out;
  }();
  return samples;
}

// The recording as the recorder leaves it in the Documents folder; its local id. The home is set on
// every run: the run's other benchmarks move it between repetitions.
const std::string& recording() {
  static const std::string home = runFolder("chengfan-voice-bench");
  Sandbox::setHome(home);
  static const std::string id = [] {
    const std::string name = RecordHelper::newVoiceLocalId();
    std::ofstream out(RecordHelper::getLocalFileFullPath(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(voiceSamples().data()),
              static_cast<std::streamsize>(voiceSamples().size() * sizeof(std::int16_t)));
    return name;
  }();
  return id;
}

// The floor: LAME alone on the samples in memory, with the same settings.
void encodeInMemory() {
  const std::vector<std::int16_t>& samples = voiceSamples();
  static std::vector<unsigned char> out(samples.size() + samples.size() / 4 + 14400);
  lame_global_flags* lame = lame_init();
  lame_set_num_channels(lame, 1);
  lame_set_in_samplerate(lame, kRate);
  lame_set_brate(lame, 128);
  lame_set_mode(lame, JOINT_STEREO);
  lame_set_quality(lame, 2);
  lame_init_params(lame);
  const int written = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(samples.size()),
                                         out.data(), static_cast<int>(out.size()));
  const int flushed = lame_encode_flush(lame, out.data() + written, static_cast<int>(out.size()) - written);
  benchmark::DoNotOptimize(flushed);
  lame_close(lame);
}

void BM_VoiceNoteMp3(benchmark::State& state) {
  const std::string& id = recording();
  for (auto _ : state) {
    const std::string mp3 = RecordHelper::audio_PCMtoMP3(id);
    if (mp3.empty()) {
      state.SkipWithError("no MP3 was made");
      break;
    }
    state.PauseTiming();
    std::filesystem::remove(RecordHelper::getLocalFileFullPath(mp3));
    state.ResumeTiming();
  }
}
// The argument is the note's length in seconds, so the lines pair up in the ratios.
BENCHMARK(BM_VoiceNoteMp3)->Arg(kSeconds)->Unit(benchmark::kMillisecond);

void BM_VoiceNoteLameFloor(benchmark::State& state) {
  for (auto _ : state) encodeInMemory();
}
BENCHMARK(BM_VoiceNoteLameFloor)->Arg(kSeconds)->Unit(benchmark::kMillisecond);

// The copy and its floor in turns, for their ratio.
void BM_VoiceNoteMp3InTurns(benchmark::State& state) {
  const std::string& id = recording();
  std::string mp3;
  bool made = true;
  SideBySide::time(
      state,
      [&] {
        mp3 = RecordHelper::audio_PCMtoMP3(id);
        made = made && !mp3.empty();
      },
      encodeInMemory,
      [&] {
        if (!mp3.empty()) std::filesystem::remove(RecordHelper::getLocalFileFullPath(mp3));
      });
  if (!made) state.SkipWithError("no MP3 was made");
}
BENCHMARK(BM_VoiceNoteMp3InTurns)->Arg(kSeconds)->Unit(benchmark::kMillisecond)->Iterations(6);

const bool kRatios = (BenchRatios::compareSideBySide("BM_VoiceNoteMp3InTurns", "BM_VoiceNoteLameFloor", 1.1), true);

}  // namespace
