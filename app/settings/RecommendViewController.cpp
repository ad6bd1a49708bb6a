/*
 * Lays out a screen with a QR code and a share button, both fed with addresses put together on the
 * tenant host at the time of use. viewDidLoad sets the title and calls initView, which places the
 * controls from top to bottom, each position worked out from the one above. A tap on the button
 * fills a new share controller, shows it as a popup and keeps it in shareVC_. The popup reports
 * back through the ShareVCDelegate methods, which close it or show the outcome as a tip.
 */
#include "app/settings/RecommendViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/QRCodeGenerator.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/VTCustomUI.h"
#include "app/scan/ShareViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

// Gaps are measured from the bottom edge of the control above, so changing one of these values
// moves everything below it.
constexpr CGFloat kTopLabelY = 25;
constexpr CGFloat kTopLabelHeight = 20;
constexpr CGFloat kQRCodeGap = 14;
constexpr CGFloat kQRCodeInset = 72.5;  // each side: the code is the width minus 145
constexpr CGFloat kShareLabelGap = 57;
constexpr CGFloat kShareLabelHeight = 18;
constexpr CGFloat kButtonGap = 15;
constexpr CGFloat kButtonInset = 50;
constexpr CGFloat kButtonHeight = 40;

// Replaces the first "%@" with the host; a further one would stay as it is, and a text without one
// comes back unchanged. The host is read on each call, so an address built after a change of
// tenant follows the new one.
std::string onTenantHost(const char* format) {
  std::string text(format);
  const auto at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, Bmr_Host());
  return text;
}

using UIColor_HexRGB::hex;

// Both captions span the full width and rely on centred text, so they need no measuring.
std::shared_ptr<UILabel> centredLabel(const CGRect& frame, const char* text) {
  auto label = UILabel::create(frame);
  label->setText(text);
  label->setFont(UIFont::systemFontOfSize(15));
  label->setTextColor(hex("666666"));
  label->setTextAlignment(NSTextAlignmentCenter);
  return label;
}

}  // namespace

std::string RecommendViewController::qrCodeAddress() { return onTenantHost(kQRCodeAddress); }
std::string RecommendViewController::shareAddress() { return onTenantHost(kShareAddress); }
std::string RecommendViewController::sharePicture() { return onTenantHost(kSharePicture); }

void RecommendViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  initView();
}

void RecommendViewController::initView() {
  const CGFloat width = view()->bounds().size.width;
  view()->addSubview(centredLabel({{0, kTopLabelY}, {width, kTopLabelHeight}}, kScanText));

  // On a view 320 wide the code is 320 - 145 = 175 square and starts at y = 25 + 20 + 14 = 59.
  const CGFloat side = width - 2 * kQRCodeInset;
  auto code = UIImageView::create({{kQRCodeInset, kTopLabelY + kTopLabelHeight + kQRCodeGap}, {side, side}});
  code->setBackgroundColor(UIColor::whiteColor());
  code->layer().setBorderWidth(1);
  code->layer().setBorderColor(UIColor::colorWithWhite(0.86, 1));
  code->layer().setCornerRadius(8);
  code->layer().setShadowColor(UIColor::colorWithWhite(0.92, 1));
  code->layer().setShadowOffset({1, -1});
  code->layer().setShadowOpacity(1);
  code->setImage(QRCodeGenerator::qrImageForString(qrCodeAddress(), side, UIImage::imageNamed(kQRCodeLogo)));
  view()->addSubview(code);
  imgvQRCode_ = code;

  // For a width of 320 this gives 59 + 175 + 57 = 291, which puts the button at 291 + 18 + 15 =
  // 324 with a width of 220.
  const CGFloat shareLabelY = code->frame().origin.y + side + kShareLabelGap;
  view()->addSubview(centredLabel({{0, shareLabelY}, {width, kShareLabelHeight}}, kShareText));

  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame({{kButtonInset, shareLabelY + kShareLabelHeight + kButtonGap}, {width - 2 * kButtonInset, kButtonHeight}});
  button->setTitle(kTitle, UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(19));
  button->setBackgroundColor(hex("2f9ffc"));
  button->setBackgroundImage(UIImage::imageWithColor(hex("1b7bcc")), UIControlStateHighlighted);
  button->layer().setCornerRadius(5);
  button->layer().setMasksToBounds(true);
  auto self = std::static_pointer_cast<RecommendViewController>(sharedController());
  // The view owns the button and the members keep only weak pointers, so imgvQRCode and
  // btnRecommend return null once the controls are gone.
  button->addTarget(self, &RecommendViewController::btnRecommend_TouchUpInside, UIControlEventTouchUpInside);
  view()->addSubview(button);
  btnRecommend_ = button;
}

void RecommendViewController::btnRecommend_TouchUpInside() {
  auto self = std::static_pointer_cast<RecommendViewController>(sharedController());
  // Each tap builds a fresh controller, so no title, address or picture is carried over from an
  // earlier share.
  shareVC_ = ShareViewController::create();
  shareVC_->setDelegate_shareVC(std::weak_ptr<ShareVCDelegate>(self));
  shareVC_->setShareTitle(kShareTitle);
  shareVC_->setDesc(kShareDesc);
  shareVC_->setUrl(NSURL_extentsion::cfn_URLWithString(Value(shareAddress())));
  // Entry 0 is the recommend sheet; type 0 offers every target and the copy tool.
  shareVC_->setShareEntry(0);
  shareVC_->setShareType(0);
  shareVC_->setShareImageUrl(sharePicture());
  shareVC_->setDialogTitle(kDialogTitle);
  if (auto app = AppDelegate::shared()) app->setPopType(0);
  std::weak_ptr<RecommendViewController> weak = self;
  // The callback holds the screen weakly, so keeping the callback does not keep the screen alive.
  // If the screen still exists, it drops its share controller there.
  UIViewController_MJPopupViewController::presentPopupViewController(*this, shareVC_, [weak] {
    if (auto screen = weak.lock()) screen->shareVC_.reset();
  });
}

// Answers yes just for the two operations overridden below; a new override has to be added here as
// well.
bool RecommendViewController::respondsToShareOperation(Operation operation) const {
  return operation == Operation::cancel_share_click || operation == Operation::check_result;
}

// Closes the popup without touching shareVC_, which is released by the callback given at
// presentation.
void RecommendViewController::cancel_share_click() {
  UIViewController_MJPopupViewController::dismissPopupViewControllerWithanimation(*this);
}

void RecommendViewController::check_result(bool success, const std::string& tip) {
  if (success) {
    showDialogTipSuccess(tip);
  } else {
    showDialogTipError(tip);
  }
}
