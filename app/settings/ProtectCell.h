#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class ProtectCellDelegate;
class UISwitch;

// The one row of the account-protection screen: its title and the protection switch.
class ProtectCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "protect0";
  static std::shared_ptr<ProtectCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<ProtectCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UISwitch>& st() const { return st_; }
  std::shared_ptr<ProtectCellDelegate> delegate_protectCell() const { return delegate_.lock(); }
  void setDelegate_protectCell(std::weak_ptr<ProtectCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void btn_protect(UISwitch& sender);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UISwitch> st_;
  std::weak_ptr<ProtectCellDelegate> delegate_;
};
