#pragma once

#include <memory>

#include "platform/uikit/UIViewController.h"

class UITapGestureRecognizer;

// A screen whose background tap ends any editing in its view (the keyboard goes down).
class EaseViewController : public UIViewController {
 public:
  void viewDidLoad() override;

  bool endEditingWhenTap() const { return endEditingWhenTap_; }
  void setEndEditingWhenTap(bool endEditingWhenTap);
  const std::shared_ptr<UITapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }

  void tapViewAction(UITapGestureRecognizer& recognizer);

 private:
  bool endEditingWhenTap_ = false;
  std::shared_ptr<UITapGestureRecognizer> tapRecognizer_;
};

// Resigns the first responder when it lies in `view` (the view's "end editing", forced).
void EaseEndEditingInView(const std::shared_ptr<UIView>& view);
