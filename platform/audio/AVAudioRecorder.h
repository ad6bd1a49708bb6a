#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/AudioCapture.h"
#include "platform/foundation/NSError.h"

class AVAudioRecorder;

enum class AVAudioFormat { LinearPCM, MPEG4AAC };
enum AVAudioQuality : int {
  AVAudioQualityMin = 0,
  AVAudioQualityLow = 0x20,
  AVAudioQualityMedium = 0x40,
  AVAudioQualityHigh = 0x60,
  AVAudioQualityMax = 0x7F,
};

// What a recording is made of. Every field is meant to be set: the sample width in particular is
// what readers of the file rely on, so nothing is left to a device default.
struct AVAudioRecordSettings {
  AVAudioFormat formatID = AVAudioFormat::LinearPCM;
  double sampleRate = 16000;
  int numberOfChannels = 1;
  int linearPCMBitDepth = 16;
  bool linearPCMIsBigEndian = false;
  bool linearPCMIsFloat = false;
  AVAudioQuality encoderQuality = AVAudioQualityHigh;
};

class AVAudioRecorderDelegate {
 public:
  virtual ~AVAudioRecorderDelegate() = default;
  // Main thread, once per recording, after stop: the file is complete.
  virtual void audioRecorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) = 0;
};

// Records the microphone into a file in exactly the settings' format: raw samples (no header), or a
// WAVE file when the path ends in ".wav". Main thread.
class AVAudioRecorder final : public std::enable_shared_from_this<AVAudioRecorder> {
 public:
  // Null with `error` when the settings cannot be recorded (only little-endian integer linear PCM
  // can) or the file's folder does not exist.
  static std::shared_ptr<AVAudioRecorder> create(const std::string& path, const AVAudioRecordSettings& settings,
                                                 NSError* error);
  // Whether a recording file holds sound (a whole 16-bit sample that is not zero), read as the
  // recorder writes it: raw samples, or a WAVE file whose header is not sound. A machine without a
  // microphone records digital silence or nothing at all, and that is no recording to keep, play or
  // send. False when the file cannot be read.
  static bool holdsSound(const std::string& path);
  ~AVAudioRecorder();
  AVAudioRecorder(const AVAudioRecorder&) = delete;
  AVAudioRecorder& operator=(const AVAudioRecorder&) = delete;

  const std::string& url() const { return path_; }
  const AVAudioRecordSettings& settings() const { return settings_; }
  std::shared_ptr<AVAudioRecorderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AVAudioRecorderDelegate> delegate) { delegate_ = std::move(delegate); }

  // Creates (empties) the file and readies the input; false when either fails.
  bool prepareToRecord();
  // Starts recording (preparing first when needed); false when the microphone cannot be opened.
  bool record();
  // Ends the recording; the delegate hears of it once the file is complete. Without a recording
  // under way nothing happens.
  void stop();
  bool isRecording() const { return recording_; }
  // While recording: the input gave its end by itself (a file, a finite test tone), so the file is
  // as long as it will get.
  bool inputEnded() const;

  // Levels of the samples written, in decibels of full scale (0 loudest, -160 silence), as of the
  // last updateMeters() that found new samples: their peak and mean power. Only while metering is
  // on; channels are read together.
  bool isMeteringEnabled() const { return meteringEnabled_; }
  void setMeteringEnabled(bool enabled);
  void updateMeters();
  float peakPowerForChannel(int channel) const;
  float averagePowerForChannel(int channel) const;

 private:
  AVAudioRecorder(std::string path, const AVAudioRecordSettings& settings);
  void write(const std::uint8_t* bytes, std::size_t length);
  void finished(bool successfully);

  std::string path_;
  AVAudioRecordSettings settings_;
  std::weak_ptr<AVAudioRecorderDelegate> delegate_;
  std::shared_ptr<AudioCapture> capture_;
  std::mutex fileMutex_;
  std::FILE* file_ = nullptr;
  bool writeFailed_ = false;
  bool wave_ = false;
  std::uint64_t dataBytes_ = 0;
  bool meteringEnabled_ = false;
  // Since the last updateMeters, under fileMutex_.
  int pendingPeak_ = 0;
  double pendingSquares_ = 0;
  std::uint64_t pendingCount_ = 0;
  float peakPower_ = -160;
  float averagePower_ = -160;
  bool recording_ = false;
  bool stopping_ = false;
};
