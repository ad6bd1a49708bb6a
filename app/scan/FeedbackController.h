#pragma once

#include <memory>

#include "app/core/VTViewController.h"

class UIButton;
class UIImage;
class UILabel;

// The shake-feedback form: a card shown as a popup over the screen that was on top when the user
// shook the device, opened by the shell with a screenshot of that moment. For now the card holds
// its title and the close button; the text, the picture strip and the commit come with the form's
// own work. Main thread.
class FeedbackController final : public VTViewController {
 public:
  static constexpr double kSideMargin = 50;
  static constexpr double kCardHeight = 420;
  static constexpr double kCornerRadius = 5;
  static constexpr double kCloseSide = 70;
  static constexpr double kTitleTop = 25;
  static constexpr double kTitleHeight = 30;
  static constexpr const char* kTitle = "意见反馈";

  // The screenshot becomes the form's first picture.
  static std::shared_ptr<FeedbackController> create(std::shared_ptr<UIImage> image);

  void viewDidLoad() override;

  const std::shared_ptr<UIImage>& imgScreen() const { return imgScreen_; }
  // The screen the popup was opened on; it presents the form's pickers.
  std::shared_ptr<UIViewController> currentVC() const { return currentVC_.lock(); }
  void setCurrentVC(std::weak_ptr<UIViewController> screen) { currentVC_ = std::move(screen); }

  void closeTouchUpInside(UIButton& sender);
  // Takes the popup down from the top-most screen; the shell then drops the form.
  void dismissPopup();

  std::shared_ptr<UIButton> btnClose() const { return btnClose_.lock(); }
  std::shared_ptr<UILabel> lblTitle() const { return lblTitle_.lock(); }

 private:
  std::shared_ptr<UIImage> imgScreen_;
  std::weak_ptr<UIViewController> currentVC_;
  std::weak_ptr<UIButton> btnClose_;
  std::weak_ptr<UILabel> lblTitle_;
};
