#pragma once

#include <cstddef>

#include "platform/foundation/ValueFwd.h"

// The voice screens' one silence rule. The platform recogniser keeps the begin- and end-of-speech
// time-outs it is given but acts on neither, so the screen that feeds it the microphone's samples
// decides: no speech within the begin time-out, or silence for the end time-out once speech was heard,
// ends the recording. Each buffer's loudness is the recogniser's volume, 0 to 30, for the level bars.
class VoiceActivity final {
 public:
  VoiceActivity(double beginSilenceSeconds, double endSilenceSeconds, int sampleRate);

  struct Heard {
    int volume = 0;
    bool ended = false;
  };
  // The next buffer of 16-bit little-endian samples of one channel.
  Heard hear(const Data& pcm);
  // A new recording: nothing heard yet.
  void reset();

  // A volume above this counts as speech.
  static constexpr int kSpeechVolume = 6;

 private:
  double beginSilenceSeconds_;
  double endSilenceSeconds_;
  int sampleRate_;
  bool speaking_ = false;
  std::size_t silentSamples_ = 0;
  std::size_t heardSamples_ = 0;
};
