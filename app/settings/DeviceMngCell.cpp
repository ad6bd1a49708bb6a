/*
 * Lays out three labels by hand: the list fills in name and system, while the mark's text is fixed
 * and setThisDevice only shows or hides it.
 */
#include "app/settings/DeviceMngCell.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kMargin = 15;
constexpr CGFloat kMarkWidth = 40;
}  // namespace

void DeviceMngCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblPhoneName_ = UILabel::create();
  lblPhoneName_->setFont(UIFont::systemFontOfSize(15));
  contentView()->addSubview(lblPhoneName_);
  lblPhoneOs_ = UILabel::create();
  lblPhoneOs_->setFont(UIFont::systemFontOfSize(12));
  lblPhoneOs_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("999999")));
  contentView()->addSubview(lblPhoneOs_);
  lblThisDevice_ = UILabel::create();
  lblThisDevice_->setFont(UIFont::systemFontOfSize(13));
  lblThisDevice_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("249bff")));
  lblThisDevice_->setTextAlignment(NSTextAlignmentRight);
  lblThisDevice_->setText(kThisDevice);
  lblThisDevice_->setHidden(true);
  contentView()->addSubview(lblThisDevice_);
}

void DeviceMngCell::setThisDevice(bool mine) {
  lblThisDevice_->setHidden(!mine);
  // The name's width depends on whether the mark is shown, so a reused cell has to be laid out
  // again.
  setNeedsLayout();
}

void DeviceMngCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  const CGFloat width = area.size.width - 2 * kMargin;
  // The mark takes the name's right end; the name keeps the rest of the line.
  const CGFloat mark = lblThisDevice_->isHidden() ? 0 : kMarkWidth;
  // With a content area 320 wide, width is 290 and the mark starts at 265; the name is 250 wide
  // beside it, or 290 when the mark is hidden.
  lblThisDevice_->setFrame({{kMargin + width - kMarkWidth, 6}, {kMarkWidth, 20}});
  lblPhoneName_->setFrame({{kMargin, 6}, {width - mark, 20}});
  lblPhoneOs_->setFrame({{kMargin, 28}, {width, 16}});
}
