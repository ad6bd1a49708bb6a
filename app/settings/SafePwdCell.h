#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class SafePwdCellDelegate;
class UISwitch;

// A row of the gesture-lock settings: a title and a switch that hands itself to the delegate.
class SafePwdCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "SafePwdCell";
  static std::shared_ptr<SafePwdCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<SafePwdCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UISwitch>& st() const { return st_; }
  std::shared_ptr<SafePwdCellDelegate> delegate_safepwd() const { return delegate_.lock(); }
  void setDelegate_safepwd(std::weak_ptr<SafePwdCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void st_touchUpInside(UISwitch& sender);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UISwitch> st_;
  std::weak_ptr<SafePwdCellDelegate> delegate_;
};
