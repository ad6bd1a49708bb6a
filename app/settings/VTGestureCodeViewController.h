#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"
#include "app/core/WebService.h"
#include "app/settings/VTGestureCodeViewDelegate.h"
#include "platform/uikit/UIActionSheet.h"

class UILabel;
class VTGestureCodeView;
class VTGestureTipView;

// The screen on which the user creates (0), changes (1) or confirms (2) the gesture pattern. Every
// mode ends in one set-pattern-lock request; once the server accepts, the pattern store follows and
// the screen leaves. Five wrong current patterns force a new sign-in. One instance per opening.
class VTGestureCodeViewController final : public VTViewController,
                                          public VTGestureCodeViewDelegate,
                                          public UIActionSheetDelegate {
 public:
  enum GestureMode : long { kCreate = 0, kChange = 1, kVerify = 2 };

  static std::shared_ptr<VTGestureCodeViewController> initWithGestureMode(long gestureMode);
  VTGestureCodeViewController() = default;

  long gestureMode() const { return gestureMode_; }
  // The enterprise requires a pattern: leaving is only possible by signing out.
  bool forced_gesture() const { return forced_gesture_; }
  void setForced_gesture(bool forced) { forced_gesture_ = forced; }
  // An optional preview of the first pattern, driven in create mode.
  void setTipView(std::shared_ptr<VTGestureTipView> tipView) { tipView_ = std::move(tipView); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void gestureCodeViewDidFinishStroke(VTGestureCodeView& view) override;
  // The create mode's back item.
  void back(UIControl& sender);
  // Forced, the swipe does what back does (it offers only signing out) and entries wait for it.
  BackSwipe backSwipe() const override { return forced_gesture_ ? BackSwipe::Back : BackSwipe::Pop; }
  void swipeBack() override;
  bool isForcedStep() const override { return forced_gesture_; }
  void request_set_gesture(const std::optional<std::string>& code, bool enable);
  void popDelayed();

  void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

  std::int32_t errorCount() const { return errorCount_; }
  const std::shared_ptr<VTGestureCodeView>& gestureView() const { return gestureView_; }
  const std::shared_ptr<UILabel>& tipLabel() const { return tipLabel_; }
  const std::shared_ptr<UILabel>& lbl_error() const { return lbl_error_; }

 private:
  void createMode(VTGestureCodeView& view);
  void changeMode(VTGestureCodeView& view);
  void verifyMode(VTGestureCodeView& view);
  void countWrongPattern();
  void showBanner(const std::string& text);
  void resetLater(double seconds);
  void setPrompt(const std::string& text);
  // `previous` is the code the lock had before this one was stored; it is put back on a refusal.
  void answer(const WebService::Operation& operation, const Data& answer, const std::string& code,
              const std::string& previous, bool enable);

  long gestureMode_ = kCreate;
  bool forced_gesture_ = false;
  std::optional<std::string> createCode_;
  std::optional<std::string> gr_old_;
  std::optional<std::string> gr_new_;
  std::optional<std::string> gr_confirm_;
  std::int32_t errorCount_ = 5;
  std::shared_ptr<UILabel> tipLabel_;
  std::shared_ptr<UILabel> lbl_error_;
  std::shared_ptr<VTGestureTipView> tipView_;
  std::shared_ptr<VTGestureCodeView> gestureView_;
  std::shared_ptr<UILabel> banner_;
  std::shared_ptr<UIAlertView> limitAlert_;
};
