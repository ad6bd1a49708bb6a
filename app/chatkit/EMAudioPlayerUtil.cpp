/*
 * Plays one sound file at a time and reports its end through a stored completion. A new play
 * silences the old player and replaces its completion; the end then arrives through the delegate
 * methods, which meet in playerStopped. The player and the completion are cleared before the
 * callback runs, so a callback may start the next file.
 */
#include "app/chatkit/EMAudioPlayerUtil.h"

#include "platform/foundation/NSFileManager.h"

std::shared_ptr<EMAudioPlayerUtil> EMAudioPlayerUtil::sharedInstance() {
  static const auto instance = std::make_shared<EMAudioPlayerUtil>();
  return instance;
}

// True for as long as a player is held, whereas playingFilePath also asks whether it is really
// sounding.
bool EMAudioPlayerUtil::isPlaying() { return sharedInstance()->player_ != nullptr; }

std::string EMAudioPlayerUtil::playingFilePath() {
  auto self = sharedInstance();
  return self->player_ && self->player_->isPlaying() ? self->player_->url() : std::string();
}

void EMAudioPlayerUtil::asyncPlayingWithPath(const std::string& path, Completion completion) {
  auto self = sharedInstance();
  if (self->player_) {
    // Detached before stopping, so the old player cannot report an end that would be taken for the
    // new one's.
    self->player_->setDelegate({});
    self->player_->stop();
    self->player_.reset();
  }
  self->completion_ = std::move(completion);
  auto finish = [self](const EMAudioError& error) {
    // Moved out first: the callback may store a new completion, which clearing afterwards would
    // wipe out.
    auto done = std::move(self->completion_);
    self->completion_ = nullptr;
    if (done) done(error);
  };
  if (!NSFileManager::defaultManager().fileExistsAtPath(path)) {
    finish(EMAudioMakeError(-1, "error.notFound"));
    return;
  }
  NSError error;
  auto player = AVAudioPlayer::create(path, &error);
  if (!player) {
    finish(EMAudioMakeError(-1, "error.initPlayerFail"));
    return;
  }
  player->setDelegate(self);
  self->player_ = player;
  player->prepareToPlay();
  if (!player->play()) {
    // The output refused: told as a failure of playing, not left waiting for an end.
    self->player_.reset();
    finish(EMAudioMakeError(-1, "error.palyFail"));
  }
}

void EMAudioPlayerUtil::stopCurrentPlaying() {
  auto self = sharedInstance();
  if (auto player = std::move(self->player_)) {
    player->setDelegate({});
    player->stop();
  }
  self->player_.reset();
  self->completion_ = nullptr;
}

void EMAudioPlayerUtil::audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool) {
  // An end is an end, successful or not: only a decoding error fails the playing.
  playerStopped(player, EMAudioError());
}

void EMAudioPlayerUtil::audioPlayerDecodeErrorDidOccur(AVAudioPlayer& player, const NSError&) {
  playerStopped(player, EMAudioMakeError(-1, "error.palyFail"));
}

void EMAudioPlayerUtil::playerStopped(AVAudioPlayer& player, const EMAudioError& error) {
  // A late report from a replaced player is ignored, so it cannot end the current one.
  if (player_.get() != &player) return;
  // Keeps the player alive until this method returns, since the player may be the one calling it.
  auto keep = std::move(player_);
  player_.reset();
  auto done = std::move(completion_);
  completion_ = nullptr;
  if (done) done(error);
}
