#pragma once

class UISwitch;

// What the protection row tells its screen when its switch moves; optional.
class ProtectCellDelegate {
 public:
  virtual ~ProtectCellDelegate() = default;
  virtual void switch_valuechanged(UISwitch& sender) { (void)sender; }
};
