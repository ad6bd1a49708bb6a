#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UILabel;

// A notice on a rounded grey plate (a changed group name); the chat screen sets the text and
// places both views.
class EaseMessageTipCell : public UITableViewCell {
 public:
  static std::shared_ptr<EaseMessageTipCell> create(UITableViewCellStyle style, const std::string& reuseIdentifier) {
    return construct<EaseMessageTipCell>(CGRectMake(0, 0, 320, 44), style, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  static std::string cellIdentifier() { return "EaseMessageTipCell"; }

  const std::shared_ptr<UIView>& vBg() const { return vBg_; }
  const std::shared_ptr<UILabel>& lblTips() const { return lblTips_; }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIView> vBg_;
  std::shared_ptr<UILabel> lblTips_;
};
