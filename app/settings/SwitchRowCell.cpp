/*
 * Creates a row's title and switch and places them on each layout pass. The subclass picks the
 * event that leads to its switchChanged.
 */
#include "app/settings/SwitchRowCell.h"

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"

namespace {
constexpr CGFloat kSwitchRowMargin = 15;
constexpr CGSize kSwitchSize{51, 31};
}  // namespace

void SwitchRowCell::buildRow(unsigned event, const std::string& title) {
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  if (!title.empty()) lblTitle_->setText(title);
  contentView()->addSubview(lblTitle_);
  switch_ = UISwitch::create({{0, 0}, kSwitchSize});
  auto self = std::static_pointer_cast<SwitchRowCell>(shared());
  switch_->addTarget(self, &SwitchRowCell::onSwitch, event);
  contentView()->addSubview(switch_);
}

void SwitchRowCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // A layout pass may come before buildRow, when neither subview exists yet.
  if (!switch_) return;
  const CGRect area = contentView()->bounds();
  switch_->setFrame({{area.size.width - kSwitchRowMargin - kSwitchSize.width, (area.size.height - kSwitchSize.height) / 2},
                     kSwitchSize});
  // In a 320 wide row the switch starts at 254 and the title runs from 15 to 239, leaving one
  // margin between them.
  lblTitle_->setFrame({{kSwitchRowMargin, 0}, {area.size.width - 3 * kSwitchRowMargin - kSwitchSize.width, area.size.height}});
}
