#pragma once

#include <memory>

#include "app/core/VTViewController.h"

class NSTimer;
class UIButton;
class UIImageView;

// The launch picture's screen: the picture chosen when the view loads over the system's launch
// picture, with a band free at the bottom; a "查看详情" button when the picture has a link. It closes
// itself 2.0 s after it has appeared, fading out over 1.0 s.
class SYAppStartViewController final : public VTViewController {
 public:
  static std::shared_ptr<SYAppStartViewController> create() { return std::make_shared<SYAppStartViewController>(); }

  static constexpr double kShowSeconds = 2.0;
  static constexpr double kFadeSeconds = 1.0;
  static constexpr double kDetailFadeSeconds = 1.5;
  // The fade is drawn in steps of this length.
  static constexpr double kFadeStepSeconds = 1.0 / 30;
  static constexpr const char* kDetailTitle = "查看详情";

  // Decodes the bundle's launch pictures for the main screen and fits the default one off the main
  // thread, for the screen's next load to take; once, before the screen is shown. Main thread.
  static void preparePictures();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  // The detail button: closes the picture and asks the shell to open its link.
  void detail_click(UIButton& sender);
  void timerFired();

  std::shared_ptr<UIImageView> pictureView() const { return pictureView_.lock(); }
  std::shared_ptr<UIButton> detailButton() const { return detailButton_.lock(); }
  bool isTimerRunning() const;

 private:
  std::shared_ptr<NSTimer> timer_;
  std::shared_ptr<NSTimer> fadeTimer_;
  int fadeSteps_ = 0;
  std::weak_ptr<UIImageView> pictureView_;
  std::weak_ptr<UIButton> detailButton_;
};
