#include "app/settings/DevModeCell.h"

#include "app/settings/DevModeCellDelegate.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"

namespace {
constexpr CGFloat kMargin = 15;
constexpr CGSize kSwitchSize{51, 31};
}  // namespace

void DevModeCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  contentView()->addSubview(lblTitle_);
  switchToggle_ = UISwitch::create({{0, 0}, kSwitchSize});
  auto self = std::static_pointer_cast<DevModeCell>(shared());
  switchToggle_->addTarget(self, &DevModeCell::switchValueChanged, UIControlEventValueChanged);
  contentView()->addSubview(switchToggle_);
}

void DevModeCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  switchToggle_->setFrame(
      {{area.size.width - kMargin - kSwitchSize.width, (area.size.height - kSwitchSize.height) / 2}, kSwitchSize});
  lblTitle_->setFrame({{kMargin, 0}, {area.size.width - 3 * kMargin - kSwitchSize.width, area.size.height}});
}

void DevModeCell::switchValueChanged(UISwitch& sender) {
  if (auto delegate = delegate_devMode()) delegate->switchClick(sender);
}
