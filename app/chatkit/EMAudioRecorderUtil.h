#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AVAudioRecorder.h"
#include "platform/foundation/NSError.h"

// The errors of the chat's audio: the domain is the kit's localised text of a key, the code tells
// the case; callers show the domain as it is.
using EMAudioError = std::optional<NSError>;
NSError EMAudioMakeError(long code, const std::string& key);

// The one voice recorder of the process: WAV files of one channel of 16-bit samples at 8 kHz.
// Main thread; completions run on the main thread.
class EMAudioRecorderUtil final : public AVAudioRecorderDelegate,
                                  public std::enable_shared_from_this<EMAudioRecorderUtil> {
 public:
  using StartCompletion = std::function<void(const EMAudioError&)>;
  // The recorded WAV file, or nothing when the recorder finished unsuccessfully.
  using StopCompletion = std::function<void(const std::optional<std::string>& recordPath)>;

  static std::shared_ptr<EMAudioRecorderUtil> sharedInstance();

  static bool isRecording();
  // Records into `path` with its extension made "wav"; the completion runs before this returns.
  static void asyncStartRecordingWithPreparePath(const std::string& path, const StartCompletion& completion);
  static void asyncStopRecordingWithCompletion(StopCompletion completion);
  // Closes the recording without a result; the file stays.
  static void cancelCurrentRecording();
  static std::shared_ptr<AVAudioRecorder> recorder();
  static const AVAudioRecordSettings& recordSetting();

  void audioRecorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) override;

 private:
  std::shared_ptr<AVAudioRecorder> recorder_;
  StopCompletion stopCompletion_;
};
