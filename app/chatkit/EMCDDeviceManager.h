#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chatkit/EMAudioRecorderUtil.h"
#include "platform/foundation/Clock.h"

class EMCDDeviceManagerProximitySensorDelegate {
 public:
  virtual ~EMCDDeviceManagerProximitySensorDelegate() = default;
  // Something came near the screen (true) or went away.
  virtual void proximitySensorChanged(bool isCloseToUser) { (void)isCloseToUser; }
};

class EMCDDeviceManagerDelegate : public EMCDDeviceManagerProximitySensorDelegate {};

// Session modes of setupAudioSessionCategory.
enum EMAudioSession : int { EMAudioSessionDefault = 0, EMAudioSessionPlaying = 1, EMAudioSessionRecording = 2 };

// The chat's audio: voice messages recorded as WAV and delivered as AMR in the voice folder,
// AMR voice messages played through a WAV copy made once beside them, the audio session's mode,
// the proximity sensor and the recorder's level. One for the process; main thread, and every
// completion runs on the main thread.
class EMCDDeviceManager final {
 public:
  using StartCompletion = std::function<void(const EMAudioError&)>;
  // The AMR path (also after a failed conversion, with its error), whole seconds, the error.
  // A recording that captured no sound is an error without a path.
  using StopCompletion =
      std::function<void(const std::string& recordPath, long duration, const EMAudioError& error)>;
  using PlayCompletion = std::function<void(const EMAudioError&)>;

  static EMCDDeviceManager& sharedInstance();

  std::shared_ptr<EMCDDeviceManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<EMCDDeviceManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  // "<home>/Library/appdata/chatbuffer", made when missing.
  static std::string dataPath();
  static double recordMinDuration() { return 1.0; }
  // The error of a recording that holds no sound (no path, duration 0; its file is removed).
  static constexpr long kRecordNoSound = -104;

  // Recording. The start's completion runs before it returns.
  void asyncStartRecordingWithFileName(const std::string& fileName, const StartCompletion& completion);
  void cancelCurrentRecording();
  void asyncStopRecordingWithCompletion(StopCompletion completion);
  bool isRecording() const;

  // Playback of an AMR voice file.
  void asyncPlayingWithPath(const std::string& amrPath, PlayCompletion completion);
  void stopPlaying() { stopPlayingWithChangeCategory(true); }
  void stopPlayingWithChangeCategory(bool change);
  bool isPlaying() const;

  EMAudioError setupAudioSessionCategory(int mode, bool isActive);
  const std::string& currCategory() const { return currCategory_; }
  bool currActive() const { return currActive_; }

  // YES exactly when the target file exists afterwards.
  bool convertAMRToWAV(const std::string& amrPath, const std::string& wavPath);
  bool convertWAVToAMR(const std::string& wavPath, const std::string& amrPath);

  // Proximity sensor.
  bool isSupportProximitySensor() const { return supportProximitySensor_; }
  bool isCloseToUser() const { return closeToUser_; }
  bool isProximitySensorEnabled() const;
  bool enableProximitySensor();
  bool disableProximitySensor();

  // The recorder's peak level from 0 to 1; 0 when nothing records.
  double emPeekRecorderVoiceMeter() const;
  // Whether the microphone may be used, as the audio session answers now.
  bool emCheckMicrophoneAvailability() const;

  Clock::time_point recorderStartDate() const { return recorderStartDate_; }
  Clock::time_point recorderEndDate() const { return recorderEndDate_; }

  EMCDDeviceManager(const EMCDDeviceManager&) = delete;
  EMCDDeviceManager& operator=(const EMCDDeviceManager&) = delete;

 private:
  EMCDDeviceManager();
  void proximityChanged();

  std::weak_ptr<EMCDDeviceManagerDelegate> delegate_;
  Clock::time_point recorderStartDate_{};
  Clock::time_point recorderEndDate_{};
  std::string currCategory_;
  bool currActive_ = false;
  bool supportProximitySensor_ = false;
  bool closeToUser_ = false;
};
