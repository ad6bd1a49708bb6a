#include "app/signin/CountryCodeView.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/signin/CountryCodeViewDelegate.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

constexpr CGFloat kArrowGap = 5;
constexpr CGFloat kArrowWidth = 12;
constexpr CGFloat kLineLeft = 25;  // from the code's right edge: the arrow, then 8 points
constexpr CGFloat kLineInset = 15;

}  // namespace

std::shared_ptr<CountryCodeView> CountryCodeView::create() { return construct<CountryCodeView>(CGRectZero); }

void CountryCodeView::initWithFrame(const CGRect& frame) {
  BaseView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  lblCode_ = UILabel::create();
  lblCode_->setBackgroundColor(UIColor::clearColor());
  lblCode_->setFont(UIFont::systemFontOfSize(kFontSize));
  addSubview(lblCode_);
  imgArrow_ = UIImageView::create();
  imgArrow_->setImage(UIImage::imageNamed(kArrowImage));
  imgArrow_->setContentMode(UIViewContentModeCenter);
  addSubview(imgArrow_);
  vLine_ = UIView::create();
  vLine_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("dddddd")));
  addSubview(vLine_);
  auto self = std::static_pointer_cast<CountryCodeView>(shared());
  addGestureRecognizer(UITapGestureRecognizer::create(self, &CountryCodeView::onTap));
}

double CountryCodeView::updateFrame(const std::string& code, CGFloat height) {
  lblCode_->setText(code);
  NSAttributeDictionary attributes;
  attributes.font = lblCode_->font();
  const double width = NSStringDrawing::boundingRectWithSize(code, {kNSStringDrawingUnlimited, 30},
                                                             NSStringDrawingUsesLineFragmentOrigin, attributes)
                           .size.width;
  lblCode_->setFrame({{0, 0}, {width, height}});
  imgArrow_->setFrame({{width + kArrowGap, 0}, {kArrowWidth, height}});
  vLine_->setFrame({{width + kLineLeft, kLineInset}, {1, height - 2 * kLineInset}});
  return width + kLineLeft + 1;
}

void CountryCodeView::onTap(UITapGestureRecognizer&) { countryCodeAction(); }

void CountryCodeView::countryCodeAction() {
  if (auto delegate = delegate_codeView()) delegate->countryCodeClick();
}
