/*
 * Records sound from an audio capture into a file, raw samples or a WAV file depending on the
 * extension, and measures its level on request. Preparing creates the capture and opens the file,
 * the capture then feeds write() on its streaming thread, and finished() completes the file and
 * tells the delegate. Stopping is therefore a request: the recorder counts as recording until
 * finished() has run. The file, its byte count and the pending meter values are shared between
 * threads and are used under fileMutex_. One recorder can record again, with a fresh capture each
 * time.
 */
#include "platform/audio/AVAudioRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/audio/GstAudio.h"
#include "platform/audio/WaveFile.h"

namespace {

// Case does not matter, so "a.WAV" counts. The answer decides whether a header is written and, in
// holdsSound(), skipped.
bool endsWithWav(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension.size() != 4) return false;
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == ".wav";
}

// Full scale, 1.0, gives 0 dB and 0.5 about -6. Zero has no logarithm, so silence takes the floor
// of -160, which also bounds very small values.
float decibels(double amplitude) {
  if (amplitude <= 0) return -160;
  return std::max(-160.0f, static_cast<float>(20 * std::log10(amplitude)));
}

}  // namespace

bool AVAudioRecorder::holdsSound(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  if (endsWithWav(path)) in.seekg(static_cast<std::streamoff>(WaveFile::kHeaderLength));
  // Read up to the first sample that is not zero, which in a real recording comes within the first
  // few. Reads are of whole samples, so a sample never straddles two; an odd last byte is half a
  // sample and no sound.
  char buffer[8192];
  // The last read usually comes up short and fails, yet gcount() tells how many bytes it brought,
  // so the tail is checked too. The read after that brings none and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto length = static_cast<std::size_t>(in.gcount()) & ~std::size_t{1};
    for (std::size_t i = 0; i < length; i += 2) {
      if (buffer[i] != 0 || buffer[i + 1] != 0) return true;
    }
  }
  return false;
}

AVAudioRecorder::AVAudioRecorder(std::string path, const AVAudioRecordSettings& settings)
    : path_(std::move(path)), settings_(settings), wave_(endsWithWav(path_)) {}

AVAudioRecorder::~AVAudioRecorder() {
  capture_.reset();  // the streaming thread stops writing first
  if (file_) std::fclose(file_);
}

std::shared_ptr<AVAudioRecorder> AVAudioRecorder::create(const std::string& path,
                                                         const AVAudioRecordSettings& settings, NSError* error) {
  // Checked before anything is opened, so refused settings leave no file behind.
  const bool integerWidth = settings.linearPCMBitDepth == 8 || settings.linearPCMBitDepth == 16 ||
                            settings.linearPCMBitDepth == 24 || settings.linearPCMBitDepth == 32;
  if (settings.formatID != AVAudioFormat::LinearPCM || settings.linearPCMIsFloat || settings.linearPCMIsBigEndian ||
      !integerWidth || settings.sampleRate < 1 || settings.numberOfChannels < 1) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 10, "unsupported recording settings"};
    return nullptr;
  }
  std::error_code ignored;
  const std::filesystem::path file(path);
  // A bare name such as "a.wav" has an empty parent path, which is no directory, so it is refused
  // as well. Callers must give a path with its folder.
  if (path.empty() || !std::filesystem::is_directory(file.parent_path(), ignored)) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 11, "the recording's folder does not exist"};
    return nullptr;
  }
  return std::shared_ptr<AVAudioRecorder>(new AVAudioRecorder(path, settings));
}

// May be called ahead of record() to save time; record() calls it again, and a capture or file
// that is already there is kept.
bool AVAudioRecorder::prepareToRecord() {
  if (recording_) return true;
  if (!capture_) {
    AudioCapture::Format format;
    format.sampleRate = static_cast<int>(settings_.sampleRate);
    format.channels = settings_.numberOfChannels;
    format.bitDepth = settings_.linearPCMBitDepth;
    // The end is reported through a weak pointer, so a report that arrives after the recorder has
    // gone is dropped.
    std::weak_ptr<AVAudioRecorder> weak = weak_from_this();
    // The buffer handler runs on the streaming thread and the recorder outlives its capture.
    capture_ = AudioCapture::create(
        format, [this](const std::uint8_t* bytes, std::size_t length) { write(bytes, length); },
        [weak](bool successfully, const NSError*) {
          if (auto self = weak.lock()) self->finished(successfully);
        },
        nullptr);
    if (!capture_) return false;
  }
  std::lock_guard lock(fileMutex_);
  if (!file_) {
    // Opening for writing empties a file that already exists at this path.
    file_ = std::fopen(path_.c_str(), "wb");
    dataBytes_ = 0;
    // The sizes are filled in when the recording ends.
    if (file_ && wave_) {
      // A header for 0 bytes of sound holds the place, so the samples land behind it and
      // finished() can overwrite it with one of the same length.
      const Data header = WaveFile::header(static_cast<int>(settings_.sampleRate), settings_.numberOfChannels, 0);
      writeFailed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
      return !writeFailed_;
    }
  }
  writeFailed_ = false;
  return file_ != nullptr;
}

bool AVAudioRecorder::record() {
  if (recording_) return true;
  if (!prepareToRecord()) return false;
  if (!capture_->start(nullptr)) return false;
  recording_ = true;
  return true;
}

void AVAudioRecorder::stop() {
  // A second stop() before the end has been reported must not reach the capture again.
  if (!recording_ || stopping_) return;
  stopping_ = true;
  capture_->stop();
}

void AVAudioRecorder::write(const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard lock(fileMutex_);
  // Once a write has failed nothing more is written, and finished() reports the recording as
  // unsuccessful.
  if (!file_ || writeFailed_) return;
  if (std::fwrite(bytes, 1, length, file_) != length) writeFailed_ = true;
  dataBytes_ += length;
  // Only 16-bit samples are measured; at other depths the meters stay at their last values.
  if (meteringEnabled_ && settings_.linearPCMBitDepth == 16) {
    for (std::size_t i = 0; i + 1 < length; i += 2) {
      // The low byte comes first: 0x00, 0x80 make 0x8000, which is -32768 as a signed sample. The
      // absolute value is taken as an int, where 32768 fits.
      const int sample = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
      pendingPeak_ = std::max(pendingPeak_, std::abs(sample));
      pendingSquares_ += double(sample) * sample;
      ++pendingCount_;
    }
  }
}

void AVAudioRecorder::setMeteringEnabled(bool enabled) {
  std::lock_guard lock(fileMutex_);
  meteringEnabled_ = enabled;
}

void AVAudioRecorder::updateMeters() {
  std::lock_guard lock(fileMutex_);
  // Between buffers the meters keep what they last read, as a device's meters hold their level.
  if (!meteringEnabled_ || pendingCount_ == 0) return;
  // A peak of 16384 is 0.5 of full scale, about -6 dB. The average is the root of the mean square.
  // Clearing the sums afterwards makes each update cover the sound since the one before.
  peakPower_ = decibels(pendingPeak_ / 32768.0);
  averagePower_ = decibels(std::sqrt(pendingSquares_ / double(pendingCount_)) / 32768.0);
  pendingPeak_ = 0;
  pendingSquares_ = 0;
  pendingCount_ = 0;
}

// The channel number is not used: the samples of all channels go into one measurement.
float AVAudioRecorder::peakPowerForChannel(int) const { return meteringEnabled_ ? peakPower_ : -160.0f; }
float AVAudioRecorder::averagePowerForChannel(int) const { return meteringEnabled_ ? averagePower_ : -160.0f; }

void AVAudioRecorder::finished(bool successfully) {
  bool written = true;
  {
    std::lock_guard lock(fileMutex_);
    if (file_ && wave_ && !writeFailed_) {
      // The size fields of a WAV file have 32 bits, and the outer one counts 36 header bytes on
      // top of the sound. Capping at 4294967295 - 36 keeps that sum from wrapping round in a very
      // long recording.
      const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes_, 0xFFFFFFFFu - 36));
      const Data header = WaveFile::header(static_cast<int>(settings_.sampleRate), settings_.numberOfChannels, size);
      written = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    }
    // fclose() stands first so that the file is closed even after a failed write. Its result
    // counts because it writes out what is still buffered, which can fail on a full disk.
    if (file_) written = std::fclose(file_) == 0 && !writeFailed_ && written;
    file_ = nullptr;
  }
  // The lock has been given up and the state is reset before the delegate is called, so the
  // delegate may call record() again, which takes the same lock.
  recording_ = false;
  stopping_ = false;
  // A capture runs once; a later record starts a new one into a new file.
  capture_.reset();
  if (auto delegate = delegate_.lock()) delegate->audioRecorderDidFinishRecording(*this, successfully && written);
}

// False before a capture is made and again once finished() has let it go.
bool AVAudioRecorder::inputEnded() const { return capture_ && capture_->inputEnded(); }
