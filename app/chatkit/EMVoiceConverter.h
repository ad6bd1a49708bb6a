#pragma once

#include <string>

// WAV files of one channel of 16-bit samples at 8 kHz to AMR-NB files (RFC 4867 storage format)
// and back, over opencore-amr.
class EMVoiceConverter final {
 public:
  // 0 on success. The WAV file must be 16-bit PCM at 8 kHz; of several channels the first is
  // taken. The AMR file is written whole or not at all.
  static int wavToAmr(const std::string& wavPath, const std::string& amrSavePath);
  // 0 on success: a WAV file of one channel, 8 kHz, 16 bits, 320 bytes of samples per frame.
  static int amrToWav(const std::string& amrPath, const std::string& wavSavePath);

  EMVoiceConverter() = delete;
};
