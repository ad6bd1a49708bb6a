#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/ValueFwd.h"

class AudioCapture;

class PcmRecorderDelegate {
 public:
  virtual ~PcmRecorderDelegate() = default;
  // Main thread: the microphone's next samples (16-bit, one channel, at the recorder's rate).
  virtual void onRecorderBuffer(const Data& buffer) = 0;
  virtual void onRecorderError(const NSError& error) { (void)error; }
};

// The speech service's live microphone: samples go to the delegate as they come. Main thread.
class PcmRecorder final : public std::enable_shared_from_this<PcmRecorder> {
 public:
  static std::shared_ptr<PcmRecorder> sharedInstance();

  std::shared_ptr<PcmRecorderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PcmRecorderDelegate> delegate) { delegate_ = std::move(delegate); }
  int sampleRate() const { return sampleRate_; }
  void setSampleRate(int rate) { sampleRate_ = rate > 0 ? rate : 16000; }
  // Where the samples are also kept; "" keeps none.
  const std::string& saveAudioPath() const { return saveAudioPath_; }
  void setSaveAudioPath(std::string path) { saveAudioPath_ = std::move(path); }

  // Opens the microphone; false when it cannot be opened (the delegate hears the error too).
  bool start();
  void stop();
  bool isRecording() const;

 private:
  PcmRecorder() = default;

  std::weak_ptr<PcmRecorderDelegate> delegate_;
  int sampleRate_ = 16000;
  std::string saveAudioPath_;
  std::shared_ptr<AudioCapture> capture_;
};
