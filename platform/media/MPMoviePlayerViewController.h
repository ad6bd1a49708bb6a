#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewController.h"

class MPMoviePlayerController;
class UIButton;

// The full-screen movie screen: the movie's pictures on black with "完成" at the top left. It starts
// playing when it appears and closes itself at the end of the movie, on an error or on "完成".
class MPMoviePlayerViewController final : public UIViewController {
 public:
  static std::shared_ptr<MPMoviePlayerViewController> initWithContentURL(const std::string& url);

  const std::shared_ptr<MPMoviePlayerController>& moviePlayer() const { return player_; }
  const std::shared_ptr<UIButton>& doneButton() const { return done_; }
  // Stops the movie and closes the screen.
  void done();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  std::shared_ptr<MPMoviePlayerController> player_;
  std::shared_ptr<UIButton> done_;
  bool closing_ = false;
};

// Presenting and closing the movie screen from any screen.
namespace UIViewControllerMediaPlayback {

void presentMoviePlayerViewControllerAnimated(UIViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& moviePlayer);
void dismissMoviePlayerViewControllerAnimated(UIViewController& presenter);

}  // namespace UIViewControllerMediaPlayback
