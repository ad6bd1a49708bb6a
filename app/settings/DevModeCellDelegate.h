#pragma once

class UISwitch;

// What a developer-options row tells its screen when its switch moves.
class DevModeCellDelegate {
 public:
  virtual ~DevModeCellDelegate() = default;
  virtual void switchClick(UISwitch& sender) = 0;
};
