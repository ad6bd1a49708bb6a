#pragma once

class UISwitch;

// What the shake-feedback row tells its screen when its switch moves; optional.
class ShakeFeedbackCellDelegate {
 public:
  virtual ~ShakeFeedbackCellDelegate() = default;
  virtual void switchButton_valuechanged(UISwitch& sender) { (void)sender; }
};
