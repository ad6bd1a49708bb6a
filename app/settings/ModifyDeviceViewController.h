#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITextField.h"

class ModifyDeviceDelegate;

// Renames one login device: a name of at most 30 characters (UTF-16 units), blanks removed. "完成"
// hands the name to the list and leaves without waiting for the server. Main thread.
class ModifyDeviceViewController final : public VTViewController, public UITextFieldDelegate {
 public:
  static constexpr std::size_t kMaxNameLength = 30;

  static std::shared_ptr<ModifyDeviceViewController> create() {
    return std::make_shared<ModifyDeviceViewController>();
  }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  void modifyDone();
  void textFieldDidChange();
  bool shouldChangeCharactersInRange(UITextField& textField, NSRange range, const std::string& replacement) override;

  const std::string& deviceName() const { return deviceName_; }
  void setDeviceName(const std::string& name) { deviceName_ = name; }
  const std::string& deviceId() const { return deviceId_; }
  void setDeviceId(const std::string& deviceId) { deviceId_ = deviceId; }
  std::shared_ptr<ModifyDeviceDelegate> delegate_deviceName() const { return delegate_.lock(); }
  void setDelegate_deviceName(std::weak_ptr<ModifyDeviceDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::shared_ptr<UIView>& vContent() const { return vContent_; }
  const std::shared_ptr<UITextField>& txtf_name() const { return txtf_name_; }

 private:
  std::string deviceName_;
  std::string deviceId_;
  std::weak_ptr<ModifyDeviceDelegate> delegate_;
  std::shared_ptr<UIView> vContent_;
  std::shared_ptr<UITextField> txtf_name_;
};
