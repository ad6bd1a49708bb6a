/*
 * Joins recorder, player, audio session, format conversion and proximity sensor behind one object.
 * Recording writes a WAV, which is encoded to AMR on a background queue and answered on the main
 * one; playing goes the other way, decoding to a WAV beside the AMR first. The session is switched
 * on for the work and back to the default category, inactive, afterwards. The manager remembers
 * the session's category and active state, so changes to them go through
 * setupAudioSessionCategory.
 */
#include "app/chatkit/EMCDDeviceManager.h"

#include <cmath>
#include <filesystem>

#include "app/chatkit/EMAudioPlayerUtil.h"
#include "app/chatkit/EMVoiceConverter.h"
#include "platform/audio/AVAudioRecorder.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIDevice.h"

namespace {

std::string withExtension(const std::string& path, const char* extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

}  // namespace

EMCDDeviceManager& EMCDDeviceManager::sharedInstance() {
  // The instance is not destroyed, which is why the callbacks below can capture `this` without a
  // lifetime check.
  static EMCDDeviceManager* const instance = new EMCDDeviceManager();
  return *instance;
}

EMCDDeviceManager::EMCDDeviceManager() {
  // Whether the device has the sensor: monitoring stays on only where it does.
  UIDevice& device = UIDevice::currentDevice();
  device.setProximityMonitoringEnabled(true);
  // Reading the setting back is the test: without a sensor the system leaves it off.
  supportProximitySensor_ = device.isProximityMonitoringEnabled();
  if (supportProximitySensor_) device.setProximityMonitoringEnabled(false);
  auto& center = NSNotificationCenter::defaultCenter();
  center.removeObserver(this);
  // Devices without the sensor get no observer, so closeToUser_ is never updated from a
  // notification there.
  if (supportProximitySensor_) {
    center.addObserver(this, UIDeviceProximityStateDidChangeNotification,
                       [this](const NSNotification&) { proximityChanged(); });
  }
}

std::string EMCDDeviceManager::dataPath() {
  const std::string path = Sandbox::home() + "/Library/appdata/chatbuffer";
  auto& files = NSFileManager::defaultManager();
  if (!files.fileExistsAtPath(path)) files.createDirectoryAtPath(path, true);
  return path;
}

EMAudioError EMCDDeviceManager::setupAudioSessionCategory(int mode, bool isActive) {
  // A mode other than playing or recording gives the ambient category, which serves as the
  // default.
  const char* category = mode == EMAudioSessionPlaying     ? AVAudioSessionCategoryPlayback
                         : mode == EMAudioSessionRecording ? AVAudioSessionCategoryRecord
                                                           : AVAudioSessionCategoryAmbient;
  bool changeActive = false;
  // Activation is requested just when the wanted state differs from the remembered one; repeated
  // calls with the same flag touch the category at most.
  if (isActive != currActive_) {
    changeActive = true;
    currActive_ = isActive;
  }
  auto& session = AVAudioSession::sharedInstance();
  // The category is set before activation, so the session comes up already configured for its use.
  if (currCategory_ != category) session.setCategory(category);
  if (changeActive && !session.setActive(isActive)) return EMAudioMakeError(-1, "error.initPlayerFail");
  currCategory_ = category;
  return std::nullopt;
}

void EMCDDeviceManager::asyncStartRecordingWithFileName(const std::string& fileName,
                                                        const StartCompletion& completion) {
  // Also true while a recording that was too short is still running out, so a quick second press
  // gets -102.
  if (isRecording()) {
    if (completion) completion(EMAudioMakeError(-102, "error.recordStoping"));
    return;
  }
  if (fileName.empty()) {
    if (completion) completion(EMAudioMakeError(-1, "error.notFound"));
    return;
  }
  setupAudioSessionCategory(EMAudioSessionRecording, true);
  // The length of the recording is measured from this moment, by the clock and not from the file.
  recorderStartDate_ = NSDate::date();
  EMAudioRecorderUtil::asyncStartRecordingWithPreparePath(dataPath() + "/" + fileName, completion);
}

void EMCDDeviceManager::cancelCurrentRecording() { EMAudioRecorderUtil::cancelCurrentRecording(); }

bool EMCDDeviceManager::isRecording() const { return EMAudioRecorderUtil::isRecording(); }

void EMCDDeviceManager::asyncStopRecordingWithCompletion(StopCompletion completion) {
  if (!isRecording()) {
    if (completion) completion({}, 0, EMAudioMakeError(-103, "error.recordNotBegin"));
    return;
  }
  recorderEndDate_ = NSDate::date();
  const double length = NSDate::timeIntervalSinceDate(recorderEndDate_, recorderStartDate_);
  // The caller hears about the short recording at once, while the recorder is closed later.
  if (recordMinDuration() > length) {
    if (completion) completion({}, 0, EMAudioMakeError(-100, "error.recordTooShort"));
    // The recorder runs on for a moment, so a start right after a slip of the finger is refused.
    auto recorder = EMAudioRecorderUtil::recorder();
    // Holding the recorder in the block also keeps its address from being reused, so the
    // comparison below cannot mistake a new recorder for this one.
    DispatchQueue::main().after(recordMinDuration(), [this, recorder] {
      // A cancel in between has closed it, or a new recording is open.
      if (EMAudioRecorderUtil::recorder() != recorder) return;
      EMAudioRecorderUtil::asyncStopRecordingWithCompletion(
          [this](const std::optional<std::string>&) { setupAudioSessionCategory(EMAudioSessionDefault, false); });
    });
    return;
  }
  // Truncated to whole seconds: 3.9 becomes 3.
  const auto duration = static_cast<long>(length);
  EMAudioRecorderUtil::asyncStopRecordingWithCompletion(
      [this, duration, completion = std::move(completion)](const std::optional<std::string>& wavPath) {
        // The microphone is finished with at this point; encoding works on files and needs no
        // session.
        setupAudioSessionCategory(EMAudioSessionDefault, false);
        if (!wavPath) return;
        const std::string wav = *wavPath;
        const std::string amr = withExtension(wav, "amr");
        // Encoding a long recording takes a moment: off the main thread, answered on it.
        DispatchQueue::global().async([this, wav, amr, duration, completion] {
          EMAudioError error;
          std::string path = amr;
          long seconds = duration;
          // Checked before encoding, so a silent file is deleted and reported with an empty path
          // and 0 seconds.
          if (!AVAudioRecorder::holdsSound(wav)) {
            // Nothing was captured: a failure, and nothing to send.
            NSFileManager::defaultManager().removeItemAtPath(wav);
            path.clear();
            seconds = 0;
            error = EMAudioMakeError(kRecordNoSound, "error.recordNoSound");
          } else if (convertWAVToAMR(wav, amr)) {
            // Once the AMR exists the WAV is no longer needed; playing decodes it again on demand.
            NSFileManager::defaultManager().removeItemAtPath(wav);
          } else {
            error = EMAudioMakeError(-101, "error.initRecorderFail");
          }
          DispatchQueue::main().async([path, seconds, error, completion] {
            if (completion) completion(path, seconds, error);
          });
        });
      });
}

void EMCDDeviceManager::asyncPlayingWithPath(const std::string& amrPath, PlayCompletion completion) {
  if (isPlaying()) {
    // Stopping drops the old completion uncalled, and with it the switch back to the default
    // session. The session is therefore still set for playing and needs no new setup.
    EMAudioPlayerUtil::stopCurrentPlaying();
  } else {
    setupAudioSessionCategory(EMAudioSessionPlaying, true);
  }
  const std::string wav = withExtension(amrPath, "wav");
  auto& files = NSFileManager::defaultManager();
  // A WAV left by an earlier play is reused, so a message is decoded the first time it is played
  // and not on each replay.
  if (!files.fileExistsAtPath(wav)) convertAMRToWAV(amrPath, wav);
  if (!files.fileExistsAtPath(wav)) {
    if (completion) completion(EMAudioMakeError(-101, "error.initRecorderFail"));
    return;
  }
  EMAudioPlayerUtil::asyncPlayingWithPath(wav, [this, completion = std::move(completion)](const EMAudioError& error) {
    // The session is released before the caller's completion, so a completion that starts another
    // play can set it up again without having it undone.
    setupAudioSessionCategory(EMAudioSessionDefault, false);
    if (completion) completion(error);
  });
}

void EMCDDeviceManager::stopPlayingWithChangeCategory(bool change) {
  EMAudioPlayerUtil::stopCurrentPlaying();
  // Pass false when another play or recording follows directly and will set the session itself.
  if (change) setupAudioSessionCategory(EMAudioSessionDefault, false);
}

bool EMCDDeviceManager::isPlaying() const { return EMAudioPlayerUtil::isPlaying(); }

bool EMCDDeviceManager::convertAMRToWAV(const std::string& amrPath, const std::string& wavPath) {
  auto& files = NSFileManager::defaultManager();
  if (!files.fileExistsAtPath(amrPath)) return false;
  EMVoiceConverter::amrToWav(amrPath, wavPath);
  // Success is judged by the file being there, not by what the converter returns.
  return files.fileExistsAtPath(wavPath);
}

bool EMCDDeviceManager::convertWAVToAMR(const std::string& wavPath, const std::string& amrPath) {
  auto& files = NSFileManager::defaultManager();
  if (!files.fileExistsAtPath(wavPath)) return false;
  EMVoiceConverter::wavToAmr(wavPath, amrPath);
  return files.fileExistsAtPath(amrPath);
}

bool EMCDDeviceManager::isProximitySensorEnabled() const {
  return supportProximitySensor_ && UIDevice::currentDevice().isProximityMonitoringEnabled();
}

bool EMCDDeviceManager::enableProximitySensor() {
  if (!supportProximitySensor_) return false;
  UIDevice::currentDevice().setProximityMonitoringEnabled(true);
  return true;
}

bool EMCDDeviceManager::disableProximitySensor() {
  if (!supportProximitySensor_) return false;
  UIDevice::currentDevice().setProximityMonitoringEnabled(false);
  // Cleared by hand, because with monitoring off no further change would arrive to reset a "near"
  // state.
  closeToUser_ = false;
  return true;
}

void EMCDDeviceManager::proximityChanged() {
  closeToUser_ = UIDevice::currentDevice().proximityState();
  // The state is stored first, so a delegate that asks the manager sees the new value.
  if (auto delegate = delegate_.lock()) delegate->proximitySensorChanged(closeToUser_);
}

double EMCDDeviceManager::emPeekRecorderVoiceMeter() const {
  auto recorder = EMAudioRecorderUtil::recorder();
  if (!recorder || !recorder->isRecording()) return 0;
  // Levels are a snapshot, so they are refreshed right before each reading.
  recorder->updateMeters();
  // Peaks above full scale are cut to 0 dB, which keeps the result at 1 or below.
  const double power = std::min(0.0f, recorder->peakPowerForChannel(0));
  // Decibels to linear amplitude: 0 dB gives 1, -20 dB gives 0.1 and -40 dB gives 0.01.
  return std::pow(10.0, 0.05 * power);
}

bool EMCDDeviceManager::emCheckMicrophoneAvailability() const {
  // Reads the present permission and does not ask for it, so a user who has not yet decided counts
  // as unavailable.
  return AVAudioSession::sharedInstance().recordPermission() == AVAudioSessionRecordPermission::Granted;
}
