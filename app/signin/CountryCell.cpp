/*
 * Builds and lays out a country row whose code column has a fixed width, while the name takes what
 * is left.
 */
#include "app/signin/CountryCell.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kInset = 16;
constexpr CGFloat kCodeWidth = 70;

}  // namespace

void CountryCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblName_ = UILabel::create();
  lblName_->setFont(UIFont::systemFontOfSize(16));
  lblName_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")));
  contentView()->addSubview(lblName_);
  lblCode_ = UILabel::create();
  lblCode_->setFont(UIFont::systemFontOfSize(16));
  lblCode_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("929292")));
  lblCode_->setTextAlignment(NSTextAlignmentRight);
  contentView()->addSubview(lblCode_);
}

// In a row 320 wide the code spans 234 to 304 and the name 16 to 218, which leaves the same inset
// of 16 at both edges and between the two labels.
void CountryCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  lblCode_->setFrame({{bounds.size.width - kInset - kCodeWidth, 0}, {kCodeWidth, bounds.size.height}});
  lblName_->setFrame({{kInset, 0}, {bounds.size.width - 3 * kInset - kCodeWidth, bounds.size.height}});
}
