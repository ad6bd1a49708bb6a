/*
 * A reusable table row whose switch event travels from the base row through switchChanged and
 * st_touchUpInside to the delegate's switch_click.
 */
#pragma once

#include <memory>
#include <string>

#include "app/settings/SwitchRowCell.h"

class SafePwdCellDelegate;
class UISwitch;

// A row of the gesture-lock settings: a title and a switch that hands itself to the delegate.
class SafePwdCell final : public SwitchRowCell {
 public:
  static constexpr const char* kReuseIdentifier = "SafePwdCell";
  static std::shared_ptr<SafePwdCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<SafePwdCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using SwitchRowCell::SwitchRowCell;

  const std::shared_ptr<UISwitch>& st() const { return rowSwitch(); }
  std::shared_ptr<SafePwdCellDelegate> delegate_safepwd() const { return delegate_.lock(); }
  void setDelegate_safepwd(std::weak_ptr<SafePwdCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void st_touchUpInside(UISwitch& sender);

 protected:
  void initWithFrame(const CGRect& frame) override;
  // Overrides the base row's hook, so the event reaches the delegate by way of st_touchUpInside.
  void switchChanged(UISwitch& sender) override { st_touchUpInside(sender); }

 private:
  // Weak because the screen owns the table that holds the cells; an owning pointer back would form
  // a cycle.
  std::weak_ptr<SafePwdCellDelegate> delegate_;
};
