#pragma once

#include <memory>

#include "app/core/VTViewController.h"

// The contacts tab's root screen. So far it has what the shell calls of it; the directory comes
// with the contacts subsystem.
class ContactMainViewController final : public VTViewController {
 public:
  static std::shared_ptr<ContactMainViewController> create() { return std::make_shared<ContactMainViewController>(); }

  void viewDidLoad() override;

  // Shows the microphone button of the search bar.
  bool isShowVoiceButton() const { return isShowVoiceButton_; }
  void setIsShowVoiceButton(bool show) { isShowVoiceButton_ = show; }

 private:
  bool isShowVoiceButton_ = false;
};
