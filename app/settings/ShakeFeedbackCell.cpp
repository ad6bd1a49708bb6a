#include "app/settings/ShakeFeedbackCell.h"

#include "app/settings/ShakeFeedbackCellDelegate.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"

namespace {
constexpr const char* kTitle = "摇一摇反馈";
constexpr CGFloat kMargin = 15;
constexpr CGSize kSwitchSize{51, 31};
}  // namespace

void ShakeFeedbackCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  lblTitle_->setText(kTitle);
  contentView()->addSubview(lblTitle_);
  st_ = UISwitch::create({{0, 0}, kSwitchSize});
  auto self = std::static_pointer_cast<ShakeFeedbackCell>(shared());
  st_->addTarget(self, &ShakeFeedbackCell::btn_switchClick, UIControlEventValueChanged);
  contentView()->addSubview(st_);
}

void ShakeFeedbackCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  st_->setFrame({{area.size.width - kMargin - kSwitchSize.width, (area.size.height - kSwitchSize.height) / 2},
                 kSwitchSize});
  lblTitle_->setFrame({{kMargin, 0}, {area.size.width - 3 * kMargin - kSwitchSize.width, area.size.height}});
}

void ShakeFeedbackCell::btn_switchClick(UISwitch& sender) {
  if (auto delegate = delegate_shakeFeedbackCell()) delegate->switchButton_valuechanged(sender);
}
