/*
 * Records one voice file at a time, with the recorder object itself serving as the "is recording"
 * state. A start stores the recorder once it really runs; a stop stores the completion and waits
 * for the delegate call, which delivers the path. A cancel cuts the delegate off, so no result is
 * delivered. Error texts are looked up in the kit's resources by key.
 */
#include "app/chatkit/EMAudioRecorderUtil.h"

#include <filesystem>

#include "app/chatkit/ChatKitResources.h"

NSError EMAudioMakeError(long code, const std::string& key) {
  return NSError{ChatKitResources::localizedString(key), code, {}};
}

std::shared_ptr<EMAudioRecorderUtil> EMAudioRecorderUtil::sharedInstance() {
  static const auto instance = std::make_shared<EMAudioRecorderUtil>();
  return instance;
}

const AVAudioRecordSettings& EMAudioRecorderUtil::recordSetting() {
  static const AVAudioRecordSettings settings = [] {
    AVAudioRecordSettings s;
    s.formatID = AVAudioFormat::LinearPCM;
    s.sampleRate = 8000.0;
    s.linearPCMBitDepth = 16;
    s.numberOfChannels = 1;
    return s;
  }();
  return settings;
}

bool EMAudioRecorderUtil::isRecording() { return sharedInstance()->recorder_ != nullptr; }

std::shared_ptr<AVAudioRecorder> EMAudioRecorderUtil::recorder() { return sharedInstance()->recorder_; }

void EMAudioRecorderUtil::asyncStartRecordingWithPreparePath(const std::string& path,
                                                             const StartCompletion& completion) {
  auto self = sharedInstance();
  // "/a/voice" and "/a/voice.amr" both become "/a/voice.wav"; whatever follows the last dot of the
  // name is replaced.
  const std::string wav = std::filesystem::path(path).replace_extension("wav").string();
  NSError error;
  auto recorder = AVAudioRecorder::create(wav, recordSetting(), &error);
  if (!recorder) {
    if (completion) completion(EMAudioMakeError(-1, "error.initRecorderFail"));
    return;
  }
  // Metering has to be on for the level readings taken from this recorder to be updated.
  recorder->setMeteringEnabled(true);
  recorder->setDelegate(self);
  // A microphone that cannot be opened records nothing, so the start fails rather than reporting a
  // recording that never comes.
  if (!recorder->record()) {
    recorder->setDelegate({});
    if (completion) completion(EMAudioMakeError(-1, "error.initRecorderFail"));
    return;
  }
  // Stored after record() has succeeded, so isRecording() stays false when a start fails.
  self->recorder_ = std::move(recorder);
  if (completion) completion(std::nullopt);
}

void EMAudioRecorderUtil::asyncStopRecordingWithCompletion(StopCompletion completion) {
  auto self = sharedInstance();
  // With no recorder held the completion is dropped uncalled, so callers check isRecording()
  // first.
  if (!self->recorder_) return;
  // Stored before the stop, because the delegate call that follows picks it up from here.
  self->stopCompletion_ = std::move(completion);
  self->recorder_->stop();
}

void EMAudioRecorderUtil::cancelCurrentRecording() {
  auto self = sharedInstance();
  if (auto recorder = std::move(self->recorder_)) {
    // Without a delegate the stop cannot come back as a finished recording.
    recorder->setDelegate({});
    recorder->stop();
  }
  self->recorder_.reset();
  self->stopCompletion_ = nullptr;
}

void EMAudioRecorderUtil::audioRecorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) {
  // Ignores a recorder that is no longer the current one.
  if (recorder_.get() != &recorder) return;
  std::optional<std::string> path;
  if (successfully) path = recorder.url();
  auto completion = std::move(stopCompletion_);
  stopCompletion_ = nullptr;
  // The recorder is forgotten first, so the completion may start the next recording.
  auto keep = std::move(recorder_);
  recorder_.reset();
  if (completion) completion(path);
}
