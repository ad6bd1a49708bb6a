#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/NSAttributedString.h"
#include "app/settings/VTGestureCodeViewDelegate.h"

class NSNotification;
class UIButton;
class UILabel;
class VTGestureCodeView;

// The lock overlay: the pattern pad over the whole application, on the delegate's window (or on the
// last window while the keyboard shows). Five tries, the biometric prompt, or a new sign-in. One
// shared screen at a time, driven by class operations; the showing flag is read by the toasts and
// the shell (from any thread). Everything else runs on the main thread.
class VTGestureUnlockViewController final : public VTViewController, public VTGestureCodeViewDelegate {
 public:
  using EnterBlock = std::function<void()>;
  static constexpr long kForgotAlertTag = 100;
  static constexpr long kLimitAlertTag = 200;
  static constexpr long kLockWindowTag = 12818;

  static bool isGestureLockShowing();
  static void setIsGestureLockShowing(bool showing);
  // Shows the overlay; an overlay already up stays with its own block and tries.
  static void showGestureUnlockViewWithEnterBlock(EnterBlock enter);
  // Hides the overlay and runs its enter block once.
  static void removeGestureUnlockView();
  static void showGestureUnlockView(bool show, EnterBlock enter);
  // The shared screen while an overlay exists (tests and the shell look at it).
  static std::shared_ptr<VTGestureUnlockViewController> gestureCodeVC();
  // The tries-left line of the pattern screens: white text with the count (the seventh character,
  // after "%d" is filled) in its own colour.
  static NSAttributedString triesLeftText(const char* format, int count);

  VTGestureUnlockViewController();
  ~VTGestureUnlockViewController() override;

  void viewDidLoad() override;
  bool shouldAutorotate() const override { return false; }
  void statusBarOrientationChange();

  void fingerprint_lock();
  void read_touchId();
  void lock_success();
  void gestureCodeViewDidFinishStroke(VTGestureCodeView& view) override;
  void dealUnlock(VTGestureCodeView& view);
  void forgetPassword(UIButton& sender);
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  // Switches the lock off on the server (the forgot road); the answer is stored when accepted.
  // `then` runs once the request is answered or failed, or at once when none is sent.
  void request_set_gesture(const std::string& password, bool enable, std::function<void()> then = nullptr);

  const EnterBlock& enter() const { return enter_; }
  void setEnter(EnterBlock enter) { enter_ = std::move(enter); }
  std::int32_t errorCount() const { return errorCount_; }
  const std::shared_ptr<VTGestureCodeView>& gestureView() const { return v_; }

 private:
  static void initialize();
  void showErrorCount();

  EnterBlock enter_;
  std::shared_ptr<VTGestureCodeView> v_;
  std::shared_ptr<UILabel> tipLabel_;
  std::shared_ptr<UILabel> lbl_error_tip_;
  std::shared_ptr<UIButton> forgetButton_;
  std::shared_ptr<UIButton> touchIdButton_;
  std::int32_t errorCount_ = 5;
};
