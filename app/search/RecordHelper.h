#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

// The recording helpers: where voice files live (the Documents folder), their MP3 copies and the
// pending voice uploads.
class RecordHelper final {
 public:
  // The path of a file name in the Documents folder ("%@/%@"); "" for a name that is no plain file
  // name ("", ".", "..", anything with a slash), so a name from a page never leaves the folder.
  static std::string getLocalFileFullPath(const std::string& fileName);

  // Whether `localId` has the form of a recording's local id: "cfnVoice_", a UUID in its usual form
  // with hyphens, ".pcm".
  static bool isVoiceLocalId(const std::string& localId);
  // A new recording's local id ("cfnVoice_<UUID>.pcm").
  static std::string newVoiceLocalId();

  // Whether the recording of that name in the Documents folder holds sound (AVAudioRecorder's rule).
  static bool holdsSound(const std::string& fileName);
  // What the user is told of a recording that captured nothing.
  static constexpr const char* kNothingRecorded = "没有录到声音";

  // Encodes the recording of that name in the Documents folder (16-bit samples, one channel,
  // 16 kHz) into a new file "cfnVoice_<UUID>.mp3" beside it (128 kbit/s, joint stereo mode,
  // quality 2) and gives its name; "" when the recording cannot be read, holds no sound or the MP3
  // cannot be written.
  static std::string audio_PCMtoMP3(const std::string& fileName);

  // Writes the job to a new "uploadFile_<UUID>.fast" in Library/Caches; the outcome is only logged.
  static void writeUploadFile(const Value& job);

  static constexpr const char* kVoicePrefix = "cfnVoice_";

  RecordHelper() = delete;
};
