#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// A speech-like recording at 8 kHz: voiced syllables (a gliding pitch and its harmonics shaped by
// two moving formants) with short pauses between them, the kind of signal a speech codec is built
// for. Deterministic, so a test and a benchmark see the same samples.
inline std::vector<std::int16_t> speechLikeRecording(double seconds) {
  constexpr double kRate = 8000;
  // Formant pairs of a few vowels (Hz).
  constexpr double kVowels[][2] = {{730, 1090}, {270, 2290}, {300, 870}, {530, 1840}, {660, 1720}};
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
  double phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double syllable = 0.25;  // seconds, of which the last fifth is silence
    const auto index = static_cast<std::size_t>(t / syllable);
    const double within = std::fmod(t, syllable) / (syllable * 0.8);
    if (within >= 1) {
      out[i] = 0;
      continue;
    }
    const double envelope = std::sin(M_PI * within);
    const double pitch = 120 + 60 * std::sin(2 * M_PI * 0.7 * t) + 20 * within;
    phase += 2 * M_PI * pitch / kRate;
    const double* vowel = kVowels[index % 5];
    double value = 0;
    for (int h = 1; pitch * h < 3400; ++h) {
      const double f = pitch * h;
      const double a = 1 / (1 + std::pow((f - vowel[0]) / 90, 2)) + 0.6 / (1 + std::pow((f - vowel[1]) / 120, 2));
      value += a * std::sin(phase * h);
    }
    out[i] = static_cast<std::int16_t>(std::clamp(6000 * envelope * value, -32000.0, 32000.0));
  }
  return out;
}

// The highest normalised cross-correlation of `b` against `a` over lags 0..maxLag (a codec delays).
inline double bestCorrelation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                              std::size_t maxLag) {
  double best = -1;
  for (std::size_t lag = 0; lag <= maxLag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i + lag < b.size() && i < a.size(); ++i) {
      ab += double(a[i]) * b[i + lag];
      aa += double(a[i]) * a[i];
      bb += double(b[i + lag]) * b[i + lag];
    }
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

