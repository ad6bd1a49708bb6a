#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"

class AVAudioPlayer;

class AVAudioPlayerDelegate {
 public:
  virtual ~AVAudioPlayerDelegate() = default;
  // Main thread: the playback reached its end (successfully) or the device failed (not). A
  // playback that was paused or stopped reports nothing.
  virtual void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) = 0;
  // Main thread: the file's sound could not be decoded while playing; the playback has stopped and
  // reports no end.
  virtual void audioPlayerDecodeErrorDidOccur(AVAudioPlayer& player, const NSError& error) {
    (void)player, (void)error;
  }
};

// Plays a sound file (any format the installed decoders read) on AudioDevices' output. Main thread.
class AVAudioPlayer final : public std::enable_shared_from_this<AVAudioPlayer> {
 public:
  // Null with `error` when the file is missing or holds no sound that can be decoded; the file is
  // decoded up to its first sound here, so a player that exists can play.
  static std::shared_ptr<AVAudioPlayer> create(const std::string& path, NSError* error);
  ~AVAudioPlayer();
  AVAudioPlayer(const AVAudioPlayer&) = delete;
  AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

  const std::string& url() const { return path_; }
  std::shared_ptr<AVAudioPlayerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AVAudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
  // 0 plays once; kept for callers, repeats are not made here.
  long numberOfLoops() const { return numberOfLoops_; }
  void setNumberOfLoops(long loops) { numberOfLoops_ = loops; }

  bool prepareToPlay();
  bool play();
  void pause();
  // Stops playing; the position stays where it was.
  void stop();
  bool isPlaying() const { return playing_; }
  // Moves the position (seconds from the start).
  void setCurrentTime(double seconds);

  struct Impl;

 private:
  AVAudioPlayer() = default;
  enum class Outcome { End, DeviceFailure, DecodeError };
  void ended(std::uint64_t generation, Outcome outcome, const std::string& detail);

  std::string path_;
  std::weak_ptr<AVAudioPlayerDelegate> delegate_;
  long numberOfLoops_ = 0;
  std::shared_ptr<Impl> impl_;
  bool playing_ = false;
  bool atEnd_ = false;
};
