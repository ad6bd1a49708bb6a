/*
 * Builds the notice cell's two sibling views, a translucent rounded plate and a white text label,
 * and leaves the plate without a size until it is placed.
 */
#include "app/chatkit/EaseMessageTipCell.h"

#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

void EaseMessageTipCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  vBg_ = UIView::create(CGRectZero);
  vBg_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("cecece")));
  vBg_->layer().setCornerRadius(5);
  vBg_->layer().setMasksToBounds(true);
  // Fades the plate alone; the label is not its subview, so the text stays opaque.
  vBg_->setAlpha(0.6);
  lblTips_ = UILabel::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 20));
  lblTips_->setFont(UIFont::systemFontOfSize(13));
  lblTips_->setTextColor(UIColor::whiteColor());
  lblTips_->setBackgroundColor(UIColor::clearColor());
  // Zero means no limit on lines.
  lblTips_->setNumberOfLines(0);
  lblTips_->setTextAlignment(NSTextAlignmentLeft);
  // Added first, so that it lies behind the text.
  contentView()->addSubview(vBg_);
  contentView()->addSubview(lblTips_);
}
