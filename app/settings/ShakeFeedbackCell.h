/*
 * Declares a table row whose switch reports to a weakly held delegate: the base row calls
 * switchChanged, which goes through btn_switchClick to the delegate.
 */
#pragma once

#include <memory>
#include <string>

#include "app/settings/SwitchRowCell.h"

class ShakeFeedbackCellDelegate;
class UISwitch;

// The one row of the shake-feedback setting: its title and the switch.
class ShakeFeedbackCell final : public SwitchRowCell {
 public:
  static constexpr const char* kReuseIdentifier = "ShakeFeedbackCell";
  static std::shared_ptr<ShakeFeedbackCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<ShakeFeedbackCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using SwitchRowCell::SwitchRowCell;

  const std::shared_ptr<UISwitch>& st() const { return rowSwitch(); }
  std::shared_ptr<ShakeFeedbackCellDelegate> delegate_shakeFeedbackCell() const { return delegate_.lock(); }
  void setDelegate_shakeFeedbackCell(std::weak_ptr<ShakeFeedbackCellDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void btn_switchClick(UISwitch& sender);

 protected:
  void initWithFrame(const CGRect& frame) override;
  void switchChanged(UISwitch& sender) override { btn_switchClick(sender); }

 private:
  // Weak because the screen holds the table and the table holds its cells; a strong pointer back
  // would keep all of them alive.
  std::weak_ptr<ShakeFeedbackCellDelegate> delegate_;
};
