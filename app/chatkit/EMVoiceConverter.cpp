/*
 * Transcodes voice files between WAV and AMR-NB: the source is read whole into memory, decoded,
 * encoded again and written with one call. Both directions share their codes: 0 done, -1 source
 * not read, -2 content refused, -3 target not written.
 */
#include "app/chatkit/EMVoiceConverter.h"

#include "platform/audio/AmrNb.h"
#include "platform/audio/WaveFile.h"
#include "platform/foundation/NSFileManager.h"

int EMVoiceConverter::wavToAmr(const std::string& wavPath, const std::string& amrSavePath) {
  auto& files = NSFileManager::defaultManager();
  const auto bytes = files.contentsAtPath(wavPath);
  if (!bytes) return -1;
  auto wave = WaveFile::decode(bytes->data(), bytes->size());
  // Another rate would play back at the wrong speed on every client.
  if (!wave || wave->sampleRate != AmrNb::kSampleRate) return -2;
  if (wave->channels > 1) {
    const auto channels = static_cast<std::size_t>(wave->channels);
    // Compacts in place: the read index is never below the write index, so no sample is
    // overwritten before it is read. In stereo, samples 0, 2 and 4 land at 0, 1 and 2.
    for (std::size_t i = 0; i < wave->samples.size() / channels; ++i) wave->samples[i] = wave->samples[i * channels];
    wave->samples.resize(wave->samples.size() / channels);
  }
  const Data amr = AmrNb::encode(wave->samples.data(), wave->samples.size());
  return files.createFileAtPath(amrSavePath, amr) ? 0 : -3;
}

int EMVoiceConverter::amrToWav(const std::string& amrPath, const std::string& wavSavePath) {
  auto& files = NSFileManager::defaultManager();
  // Attachments may be hundreds of megabytes: one longer than any voice message is not even read.
  const auto attributes = files.attributesOfItemAtPath(amrPath);
  // Without attributes the size check is skipped and the read decides.
  if (attributes && attributes->size > AmrNb::kMaxFileBytes) return -2;
  const auto bytes = files.contentsAtPath(amrPath);
  if (!bytes) return -1;
  const auto samples = AmrNb::decode(bytes->data(), bytes->size());
  if (!samples) return -2;
  const Data wave = WaveFile::encode(samples->data(), samples->size(), AmrNb::kSampleRate, 1);
  return files.createFileAtPath(wavSavePath, wave) ? 0 : -3;
}
