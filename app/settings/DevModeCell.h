/*
 * Ties a generic switch row to a delegate: the switchChanged hook goes on to switchValueChanged,
 * which tells the delegate. The screen sets title, switch state and delegate each time it hands
 * out a cell.
 */
#pragma once

#include <memory>
#include <string>

#include "app/settings/SwitchRowCell.h"

class DevModeCellDelegate;
class UISwitch;

// A developer-options row: its title and its switch.
class DevModeCell final : public SwitchRowCell {
 public:
  static constexpr const char* kReuseIdentifier = "DevModeCell";
  static std::shared_ptr<DevModeCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<DevModeCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using SwitchRowCell::SwitchRowCell;

  const std::shared_ptr<UISwitch>& switchToggle() const { return rowSwitch(); }
  std::shared_ptr<DevModeCellDelegate> delegate_devMode() const { return delegate_.lock(); }
  void setDelegate_devMode(std::weak_ptr<DevModeCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void switchValueChanged(UISwitch& sender);

 protected:
  void initWithFrame(const CGRect& frame) override;
  void switchChanged(UISwitch& sender) override { switchValueChanged(sender); }

 private:
  // Weak, so a cell does not keep its screen alive; lock() gives null once the screen is gone.
  std::weak_ptr<DevModeCellDelegate> delegate_;
};
