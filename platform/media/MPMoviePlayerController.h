#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class UIImage;
class UIImageView;

enum MPMovieSourceType { MPMovieSourceTypeUnknown, MPMovieSourceTypeFile, MPMovieSourceTypeStreaming };
enum MPMoviePlaybackState { MPMoviePlaybackStateStopped, MPMoviePlaybackStatePlaying, MPMoviePlaybackStatePaused };

// Plays one movie file: its pictures go to `view()` on the main queue (the newest frame replaces
// one still waiting), its sound to the audio output device (AudioDevices). Only file addresses are
// played. Main thread, except where noted.
class MPMoviePlayerController final {
 public:
  // Called once when playing ends: at the end of the movie (`failed` false) or on an error.
  using FinishHandler = std::function<void(bool failed)>;

  static std::shared_ptr<MPMoviePlayerController> initWithContentURL(const std::string& url);
  // The file address of a local path ("file:///…", escaped); "" for an empty or relative path.
  static std::string fileURLWithPath(const std::string& path);
  ~MPMoviePlayerController();
  MPMoviePlayerController(const MPMoviePlayerController&) = delete;
  MPMoviePlayerController& operator=(const MPMoviePlayerController&) = delete;

  const std::string& contentURL() const { return contentURL_; }
  MPMovieSourceType movieSourceType() const { return sourceType_; }
  void setMovieSourceType(MPMovieSourceType type) { sourceType_ = type; }

  // Opens the file up to its first picture; false when it holds nothing that can be played.
  bool prepareToPlay();
  bool isPreparedToPlay() const;
  void play();
  void pause();
  void stop();
  MPMoviePlaybackState playbackState() const { return state_; }

  // The view the pictures are shown in (aspect fit on black).
  const std::shared_ptr<UIImageView>& view() const { return view_; }
  // Pictures shown in the view so far.
  unsigned long framesShown() const { return framesShown_; }
  void setFinishHandler(FinishHandler handler) { finish_ = std::move(handler); }

  struct Impl;
  // The newest picture the pipeline handed over, unless a stop came since (main queue; internal).
  void deliverLatest(std::uint64_t generation);

 private:
  MPMoviePlayerController() = default;
  void ended(bool failed);

  std::string contentURL_;
  MPMovieSourceType sourceType_ = MPMovieSourceTypeUnknown;
  MPMoviePlaybackState state_ = MPMoviePlaybackStateStopped;
  std::shared_ptr<UIImageView> view_;
  unsigned long framesShown_ = 0;
  bool finished_ = false;
  FinishHandler finish_;
  std::shared_ptr<Impl> impl_;
};
