/*
 * Shows a country code with an arrow and a divider, sizes itself from the measured text and passes
 * taps on to a weakly held delegate.
 */
#include "app/signin/CountryCodeView.h"

#include <nlohmann/json.hpp>

#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {
constexpr double kFontSize = 16;
}  // namespace

std::shared_ptr<CountryCodeView> CountryCodeView::create() { return construct<CountryCodeView>(CGRectZero); }

void CountryCodeView::initWithFrame(const CGRect& frame) {
  BaseView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  lblCode_ = UILabel::create();
  lblCode_->setBackgroundColor(UIColor::clearColor());
  lblCode_->setFont(UIFont::systemFontOfSize(kFontSize));
  imgArrow_ = UIImageView::createWithImage(UIImage::imageNamed(kArrowImage));
  imgArrow_->setContentMode(UIViewContentModeCenter);
  vLine_ = UIView::create();
  vLine_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("dddddd")));
  addSubview(lblCode_);
  addSubview(imgArrow_);
  addSubview(vLine_);
  // The view must already be owned by a shared_ptr here, since shared_from_this() throws
  // otherwise.
  auto self = std::static_pointer_cast<CountryCodeView>(shared_from_this());
  addGestureRecognizer(UITapGestureRecognizer::create(self, &CountryCodeView::countryCodeAction));
}

// A code 30 wide puts the arrow at 35 to 47 and the divider at 55, and 56 is returned. The divider
// is inset 15 at top and bottom, so `ht` has to be above 30.
double CountryCodeView::updateFrame(const std::string& code, double ht) {
  lblCode_->setText(code);
  const double w = NSString_VTCategory::getWidthByStr(Value(code), 30, kFontSize).size.width;
  lblCode_->setFrame(CGRectMake(0, 0, w, ht));
  imgArrow_->setFrame(CGRectMake(w + 5, 0, 12, ht));
  vLine_->setFrame(CGRectMake(w + 25, 15, 1, ht - 30));
  return w + 26;
}

void CountryCodeView::countryCodeAction(UITapGestureRecognizer&) {
  // A tap after the owner has gone does nothing.
  if (auto delegate = delegate_codeView()) delegate->countryCodeClick();
}
