/*
 * Builds one of two layouts according to the reuse identifier: a switch row made by buildRow, or a
 * title with a status label. Switch moves go on to the weakly held delegate.
 */
#include "app/settings/MsgNoticeCell.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/settings/MsgNoticeCellDelegate.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"

namespace {
constexpr CGFloat kNoticeCellMargin = 15;
constexpr CGFloat kStatusWidth = 80;
}  // namespace

void MsgNoticeCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  if (reuseIdentifier() == kSwitchIdentifier) {
    buildRow(UIControlEventValueChanged);
    return;
  }
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  contentView()->addSubview(lblTitle_);
  lblStatus_ = UILabel::create();
  lblStatus_->setFont(UIFont::systemFontOfSize(16));
  lblStatus_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("888888")));
  lblStatus_->setTextAlignment(NSTextAlignmentRight);
  contentView()->addSubview(lblStatus_);
}

void MsgNoticeCell::layoutSubviews() {
  SwitchRowCell::layoutSubviews();
  // Both labels are created together, so a null status label means the switch row, which is left
  // to the base class call above.
  if (!lblStatus_) return;
  const CGRect area = contentView()->bounds();
  lblStatus_->setFrame({{area.size.width - kNoticeCellMargin - kStatusWidth, 0}, {kStatusWidth, area.size.height}});
  // In a 320 wide row the title spans 15 to 210 and the status 225 to 305, one margin apart.
  lblTitle_->setFrame({{kNoticeCellMargin, 0}, {area.size.width - 3 * kNoticeCellMargin - kStatusWidth, area.size.height}});
}

void MsgNoticeCell::switch_click(UISwitch& sender) {
  if (auto delegate = delegate_msgNotice()) delegate->switch_touchUpInside(sender);
}
