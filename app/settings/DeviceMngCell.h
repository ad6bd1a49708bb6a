#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

// A row of the login-device list: the device's name above its system, and on the row of the device
// in the user's hand the mark "本机".
class DeviceMngCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "deviceMngCell";
  static std::shared_ptr<DeviceMngCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<DeviceMngCell>(CGRectMake(0, 0, 320, 50), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblPhoneName() const { return lblPhoneName_; }
  const std::shared_ptr<UILabel>& lblPhoneOs() const { return lblPhoneOs_; }
  static constexpr const char* kThisDevice = "本机";
  const std::shared_ptr<UILabel>& lblThisDevice() const { return lblThisDevice_; }
  void setThisDevice(bool mine);

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblPhoneName_;
  std::shared_ptr<UILabel> lblPhoneOs_;
  std::shared_ptr<UILabel> lblThisDevice_;
};
