#pragma once

#include <functional>
#include <mutex>
#include <string>

enum class AVAudioSessionRecordPermission { Undetermined, Denied, Granted };

inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

// The process's audio session: its category, whether it is active, and the user's decision about
// the microphone. A decided permission answers at once, on the calling thread; an undecided one
// asks the user and answers later on a worker thread, then stays decided. Linux asks nobody, so the
// device starts with the microphone granted unless the deployment value "device/record_permission"
// says "denied" or "undetermined"; tests play the device and the user through the "system" calls.
class AVAudioSession final {
 public:
  static AVAudioSession& sharedInstance();

  AVAudioSessionRecordPermission recordPermission() const;
  void requestRecordPermission(std::function<void(bool granted)> response);

  // Unknown category names are refused (false) and leave the category as it was.
  bool setCategory(const std::string& category);
  std::string category() const;
  bool setActive(bool active);
  bool isActive() const;

  // System: the stored decision, and what the user answers when asked.
  void setDeviceRecordPermission(AVAudioSessionRecordPermission permission);
  void setUserAnswer(bool grant);
  // System: back to the state of a fresh launch.
  void reset();

  AVAudioSession(const AVAudioSession&) = delete;
  AVAudioSession& operator=(const AVAudioSession&) = delete;

 private:
  AVAudioSession();

  mutable std::mutex mutex_;
  AVAudioSessionRecordPermission permission_ = AVAudioSessionRecordPermission::Granted;
  bool userAnswer_ = true;
  std::string category_ = AVAudioSessionCategorySoloAmbient;
  bool active_ = false;
};
