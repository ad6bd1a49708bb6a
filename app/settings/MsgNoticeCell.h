#pragma once

#include <memory>
#include <string>

#include "app/settings/SwitchRowCell.h"

class MsgNoticeCellDelegate;
class UILabel;
class UISwitch;

// A row of the notification settings. "MsgNoticeCell0" shows a title and a status text;
// "MsgNoticeCell1" a text and a switch.
class MsgNoticeCell final : public SwitchRowCell {
 public:
  static constexpr const char* kStatusIdentifier = "MsgNoticeCell0";
  static constexpr const char* kSwitchIdentifier = "MsgNoticeCell1";
  static std::shared_ptr<MsgNoticeCell> create(const std::string& reuseIdentifier) {
    return construct<MsgNoticeCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using SwitchRowCell::SwitchRowCell;

  // Null on the prototype that does not show them.
  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UILabel>& lblStatus() const { return lblStatus_; }
  const std::shared_ptr<UILabel>& lblMsg() const { return SwitchRowCell::lblTitle(); }
  const std::shared_ptr<UISwitch>& st() const { return rowSwitch(); }

  std::shared_ptr<MsgNoticeCellDelegate> delegate_msgNotice() const { return delegate_.lock(); }
  void setDelegate_msgNotice(std::weak_ptr<MsgNoticeCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void switch_click(UISwitch& sender);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;
  void switchChanged(UISwitch& sender) override { switch_click(sender); }

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UILabel> lblStatus_;
  std::weak_ptr<MsgNoticeCellDelegate> delegate_;
};
