#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class DevModeCellDelegate;
class UISwitch;

// A developer-options row: its title and its switch.
class DevModeCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "DevModeCell";
  static std::shared_ptr<DevModeCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<DevModeCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UISwitch>& switchToggle() const { return switchToggle_; }
  std::shared_ptr<DevModeCellDelegate> delegate_devMode() const { return delegate_.lock(); }
  void setDelegate_devMode(std::weak_ptr<DevModeCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void switchValueChanged(UISwitch& sender);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UISwitch> switchToggle_;
  std::weak_ptr<DevModeCellDelegate> delegate_;
};
