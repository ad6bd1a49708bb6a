// A 60 s voice message's AMR copy as the recorder's stop makes it (the WAV file read, encoded and
// written as a new file) beside its floor: the codec alone on the same samples in memory.
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_enc.h>

#include <filesystem>
#include <fstream>

#include "app/chatkit/EMVoiceConverter.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "bench/SideBySide.h"
#include "platform/audio/WaveFile.h"
#include "tests/app/chatkit/SpeechFixture.h"

namespace {

constexpr int kSeconds = 60;

const std::vector<std::int16_t>& speech() {
  static const std::vector<std::int16_t> samples = speechLikeRecording(kSeconds);
  return samples;
}

const std::string& recording() {
  static const std::string path = [] {
    const std::string file = runFolder("chengfan-amr-bench") + "/voice.wav";
    const Data wave = WaveFile::encode(speech().data(), speech().size(), 8000, 1);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                static_cast<std::streamsize>(wave.size()));
    return file;
  }();
  return path;
}

// The floor: the codec alone on the samples in memory.
void encodeInMemory() {
  const std::vector<std::int16_t>& samples = speech();
  static std::vector<unsigned char> out(samples.size() / 160 * 32 + 6);
  void* encoder = Encoder_Interface_init(0);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 160 <= samples.size(); i += 160) {
    at += static_cast<std::size_t>(Encoder_Interface_Encode(encoder, MR122, samples.data() + i, out.data() + at, 0));
  }
  benchmark::DoNotOptimize(at);
  Encoder_Interface_exit(encoder);
}

void BM_VoiceMessageAmr(benchmark::State& state) {
  const std::string& wav = recording();
  const std::string amr = std::filesystem::path(wav).replace_extension("amr").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EMVoiceConverter::wavToAmr(wav, amr));
    state.PauseTiming();
    std::filesystem::remove(amr);
    state.ResumeTiming();
  }
}
// The argument is the message's length in seconds, so the lines pair up in the ratios.
BENCHMARK(BM_VoiceMessageAmr)->Arg(kSeconds)->Unit(benchmark::kMillisecond);

void BM_VoiceMessageAmrCodecFloor(benchmark::State& state) {
  for (auto _ : state) encodeInMemory();
}

// The copy and its floor in turns, for their ratio.
void BM_VoiceMessageAmrInTurns(benchmark::State& state) {
  const std::string& wav = recording();
  const std::string amr = std::filesystem::path(wav).replace_extension("amr").string();
  bool made = true;
  SideBySide::time(state, [&] { made = EMVoiceConverter::wavToAmr(wav, amr) == 0 && made; }, encodeInMemory,
                   [&] { std::filesystem::remove(amr); });
  if (!made) state.SkipWithError("no AMR copy was made");
}
BENCHMARK(BM_VoiceMessageAmrInTurns)->Arg(kSeconds)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_VoiceMessageAmrCodecFloor)->Arg(kSeconds)->Unit(benchmark::kMillisecond);

const bool kRatios = (BenchRatios::compareSideBySide("BM_VoiceMessageAmrInTurns", "BM_VoiceMessageAmrCodecFloor", 1.1), true);

}  // namespace
