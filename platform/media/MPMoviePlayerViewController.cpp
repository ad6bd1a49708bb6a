/*
 * Shows a movie player's pictures on a full screen and closes that screen when playing is over.
 * The player exists from the factory on, loading the view adds its picture view and the button,
 * and appearing starts playback. The end of the movie, an error and the button all lead to done(),
 * where closing_ lets only the first one act.
 */
#include "platform/media/MPMoviePlayerViewController.h"

#include "platform/media/MPMoviePlayerController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

std::shared_ptr<MPMoviePlayerViewController> MPMoviePlayerViewController::initWithContentURL(const std::string& url) {
  auto controller = std::make_shared<MPMoviePlayerViewController>();
  controller->player_ = MPMoviePlayerController::initWithContentURL(url);
  controller->player_->setMovieSourceType(MPMovieSourceTypeFile);
  // This controller owns the player and the player keeps the handler, so a shared pointer captured
  // here would form a cycle that keeps both alive.
  std::weak_ptr<MPMoviePlayerViewController> weak = controller;
  controller->player_->setFinishHandler([weak](bool) {
    if (auto self = weak.lock()) self->done();
  });
  return controller;
}

void MPMoviePlayerViewController::viewDidLoad() {
  view()->setBackgroundColor(UIColor::blackColor());
  view()->addSubview(player_->view());
  done_ = UIButton::create();
  done_->setTitle("完成", UIControlStateNormal);
  done_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  done_->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  done_->setAccessibilityIdentifier("movie.done");
  auto self = std::static_pointer_cast<MPMoviePlayerViewController>(sharedController());
  done_->addTarget(self, &MPMoviePlayerViewController::done, UIControlEventTouchUpInside);
  // Added after the movie view, which fills the whole screen, so the button lies on top of it.
  view()->addSubview(done_);
}

void MPMoviePlayerViewController::viewDidLayoutSubviews() {
  const CGRect bounds = view()->bounds();
  player_->view()->setFrame(bounds);
  // Below the status bar.
  done_->setFrame({{8, 20}, {60, 44}});
}

void MPMoviePlayerViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  // closing_ is not set back, so a screen that was closed does not start its movie if it appears
  // again.
  if (!closing_) player_->play();
}

void MPMoviePlayerViewController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  // Covers a screen that goes away without done(). After done() this is a second stop() on the
  // same player.
  player_->stop();
}

void MPMoviePlayerViewController::done() {
  if (closing_) return;
  // Set before the stop and the dismissal, so a finish handler or another tap that arrives
  // meanwhile returns at the check above.
  closing_ = true;
  player_->stop();
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

namespace UIViewControllerMediaPlayback {

void presentMoviePlayerViewControllerAnimated(UIViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& moviePlayer) {
  if (moviePlayer) presenter.presentViewController(moviePlayer, true);
}

void dismissMoviePlayerViewControllerAnimated(UIViewController& presenter) {
  // The cast is null when nothing is presented or when it is another kind of screen, and then that
  // screen stays open.
  if (std::dynamic_pointer_cast<MPMoviePlayerViewController>(presenter.presentedViewController())) {
    presenter.dismissViewControllerAnimated(true);
  }
}

}  // namespace UIViewControllerMediaPlayback
