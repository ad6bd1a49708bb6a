#pragma once

class SRAlertView;

// The screen that opened the share dialog completes the share when it hears the tap.
class SRAlertViewDelegate {
 public:
  virtual ~SRAlertViewDelegate() = default;
  // Tag 0 the left button ("取消"), 1 the right one ("发送"); called before the dialog goes, so the
  // typed message can still be read from `view.textView()`.
  virtual void alertViewDidClickBtn(long tag, SRAlertView& view) = 0;
};
