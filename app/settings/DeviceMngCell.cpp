#include "app/settings/DeviceMngCell.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kMargin = 15;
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
}

void DeviceMngCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  const CGFloat width = area.size.width - 2 * kMargin;
  lblPhoneName_->setFrame({{kMargin, 6}, {width, 20}});
  lblPhoneOs_->setFrame({{kMargin, 28}, {width, 16}});
}
