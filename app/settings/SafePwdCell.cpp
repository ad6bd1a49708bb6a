#include "app/settings/SafePwdCell.h"

#include "app/settings/SafePwdCellDelegate.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"

namespace {
constexpr CGFloat kMargin = 15;
constexpr CGSize kSwitchSize{51, 31};
}  // namespace

void SafePwdCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  contentView()->addSubview(lblTitle_);
  st_ = UISwitch::create({{0, 0}, kSwitchSize});
  auto self = std::static_pointer_cast<SafePwdCell>(shared());
  st_->addTarget(self, &SafePwdCell::st_touchUpInside, UIControlEventTouchUpInside);
  contentView()->addSubview(st_);
}

void SafePwdCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  st_->setFrame({{area.size.width - kMargin - kSwitchSize.width, (area.size.height - kSwitchSize.height) / 2},
                 kSwitchSize});
  lblTitle_->setFrame({{kMargin, 0}, {area.size.width - 3 * kMargin - kSwitchSize.width, area.size.height}});
}

void SafePwdCell::st_touchUpInside(UISwitch& sender) {
  if (auto delegate = delegate_safepwd()) delegate->switch_click(sender);
}
