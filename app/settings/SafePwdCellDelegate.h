#pragma once

class UISwitch;

// What a switch row of the gesture-lock settings tells its screen; optional.
class SafePwdCellDelegate {
 public:
  virtual ~SafePwdCellDelegate() = default;
  virtual void switch_click(UISwitch& sender) { (void)sender; }
};
