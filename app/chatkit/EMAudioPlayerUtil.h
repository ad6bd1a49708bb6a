#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chatkit/EMAudioRecorderUtil.h"
#include "platform/audio/AVAudioPlayer.h"

// The one voice player of the process. Main thread; the completion runs on the main thread.
class EMAudioPlayerUtil final : public AVAudioPlayerDelegate, public std::enable_shared_from_this<EMAudioPlayerUtil> {
 public:
  using Completion = std::function<void(const EMAudioError&)>;

  static std::shared_ptr<EMAudioPlayerUtil> sharedInstance();

  static bool isPlaying();
  // The file being played while the player plays, else "".
  static std::string playingFilePath();
  // Plays a WAV file; the completion runs once at the end or on a failure (a replaced completion
  // is never called).
  static void asyncPlayingWithPath(const std::string& path, Completion completion);
  // Ends the playback without calling its completion.
  static void stopCurrentPlaying();

  void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) override;
  void audioPlayerDecodeErrorDidOccur(AVAudioPlayer& player, const NSError& error) override;

 private:
  void playerStopped(AVAudioPlayer& player, const EMAudioError& error);

  std::shared_ptr<AVAudioPlayer> player_;
  Completion completion_;
};
