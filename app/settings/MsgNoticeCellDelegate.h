#pragma once

class UISwitch;

// What a notification-settings switch row tells its screen when its switch moves; optional.
class MsgNoticeCellDelegate {
 public:
  virtual ~MsgNoticeCellDelegate() = default;
  virtual void switch_touchUpInside(UISwitch& sender) { (void)sender; }
};
