#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class ShakeFeedbackCellDelegate;
class UISwitch;

// The one row of the shake-feedback setting: its title and the switch.
class ShakeFeedbackCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "ShakeFeedbackCell";
  static std::shared_ptr<ShakeFeedbackCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
    return construct<ShakeFeedbackCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UISwitch>& st() const { return st_; }
  std::shared_ptr<ShakeFeedbackCellDelegate> delegate_shakeFeedbackCell() const { return delegate_.lock(); }
  void setDelegate_shakeFeedbackCell(std::weak_ptr<ShakeFeedbackCellDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void btn_switchClick(UISwitch& sender);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UISwitch> st_;
  std::weak_ptr<ShakeFeedbackCellDelegate> delegate_;
};
