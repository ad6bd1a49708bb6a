/*
 * Declares a table cell that leaves the row itself to SwitchRowCell and adds a default reuse
 * identifier and a delegate; a switch move arrives in switchChanged and goes through btn_protect
 * to that delegate.
 */
#pragma once

#include <memory>
#include <string>

#include "app/settings/SwitchRowCell.h"

class ProtectCellDelegate;
class UISwitch;

// The one row of the account-protection screen: its title and the protection switch.
class ProtectCell final : public SwitchRowCell {
 public:
  static constexpr const char* kReuseIdentifier = "protect0";
  static std::shared_ptr<ProtectCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<ProtectCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using SwitchRowCell::SwitchRowCell;

  const std::shared_ptr<UISwitch>& st() const { return rowSwitch(); }
  std::shared_ptr<ProtectCellDelegate> delegate_protectCell() const { return delegate_.lock(); }
  void setDelegate_protectCell(std::weak_ptr<ProtectCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void btn_protect(UISwitch& sender);

 protected:
  void initWithFrame(const CGRect& frame) override;
  void switchChanged(UISwitch& sender) override { btn_protect(sender); }

 private:
  // Weak, so the cell does not keep its screen alive; once that screen is gone, switch moves are
  // dropped.
  std::weak_ptr<ProtectCellDelegate> delegate_;
};
