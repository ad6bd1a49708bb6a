/*
 * Takes a scanned text through one check to one of three screens. viewDidLoad builds the widgets
 * and then runs setUrlInfo, which escapes and parses the text, compares it with the address from
 * Bmr_Host and fills the labels. Text that does not parse, or that names another host, hides the
 * confirm button; a match fills verifiedHost_ and titles the button. Both buttons arrive in
 * btnClick, which tells them apart by tag. The text has to be stored before the view loads, as
 * initWithScanResult does.
 */
#include "app/scan/ScanLoginViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSString_PercentEncoding.h"
#include "platform/foundation/URLParts.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {

// The port counts as part of the identity: host "a.example" with port "8443" gives
// "a.example:8443", which does not equal plain "a.example".
std::string hostWithPort(const URLParts& parts) { return parts.port.empty() ? parts.host : parts.host + ":" + parts.port; }

// Replaces the first "%@" alone and returns a format without one unchanged. The value is inserted
// as plain text, so a percent sign inside it is not read as a placeholder.
std::string fill(const char* format, const std::string& value) {
  std::string text(format);
  const auto at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

// Stores the text unparsed; the labels that show the outcome do not exist until viewDidLoad.
std::shared_ptr<ScanLoginViewController> ScanLoginViewController::initWithScanResult(const std::string& text) {
  auto screen = std::make_shared<ScanLoginViewController>();
  screen->strQR_ = text;
  return screen;
}

void ScanLoginViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle(kTitle);
  auto self = std::static_pointer_cast<ScanLoginViewController>(sharedController());
  navigationItem().setLeftBarButtonItem(VTCustomUI::whiteArrowItem(VTCustomUI::Action(self, &ScanLoginViewController::back)));
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;

  // Centred across: a screen 320 wide puts the left edge at (320 - 120) / 2 = 100.
  imgvHeader_ = UIImageView::create(CGRectMake((width - 120) / 2, 40, 120, 120));
  imgvHeader_->setImage(UIImage::imageNamed("login1_logo"));
  // Half of the 120 side, which makes the square a circle; the clipping on the next line is what
  // cuts the picture to it.
  imgvHeader_->layer().setCornerRadius(60);
  imgvHeader_->setClipsToBounds(true);
  imgvHeader_->setContentMode(UIViewContentModeScaleAspectFill);
  view()->addSubview(imgvHeader_);

  lblName_ = UILabel::create(CGRectMake(20, 175, width - 40, 28));
  lblName_->setTextAlignment(NSTextAlignmentCenter);
  lblName_->setFont(UIFont::boldSystemFontOfSize(18));
  view()->addSubview(lblName_);
  lblDescription_ = UILabel::create(CGRectMake(20, 210, width - 40, 60));
  lblDescription_->setTextAlignment(NSTextAlignmentCenter);
  // Zero means no line limit, so a long host or tenant name wraps within the 60 points.
  lblDescription_->setNumberOfLines(0);
  lblDescription_->setFont(UIFont::systemFontOfSize(15));
  lblDescription_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
  view()->addSubview(lblDescription_);

  btnOk_ = UIButton::create(CGRectMake(20, 300, width - 40, 46));
  btnOk_->setTag(kOkTag);
  // The picture may be missing; the button then goes without a background instead of calling
  // through null.
  if (auto normal = UIImage::imageNamed("btn_login_normal")) {
    btnOk_->setBackgroundImage(normal->stretchableImageWithLeftCapWidth(10, 10), UIControlStateNormal);
  }
  if (auto pressed = UIImage::imageNamed("btn_login_pressed")) {
    btnOk_->setBackgroundImage(pressed->stretchableImageWithLeftCapWidth(10, 10), UIControlStateHighlighted);
  }
  btnOk_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  btnOk_->addTarget(self, &ScanLoginViewController::btnClick, UIControlEventTouchUpInside);
  view()->addSubview(btnOk_);
  btnCancel_ = UIButton::create(CGRectMake(20, 360, width - 40, 46));
  btnCancel_->setTag(kCancelTag);
  if (auto cancel = UIImage::imageNamed("logout_iphone")) {
    btnCancel_->setBackgroundImage(cancel->stretchableImageWithLeftCapWidth(5, 23), UIControlStateNormal);
  }
  btnCancel_->setTitle(kCancel, UIControlStateNormal);
  btnCancel_->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")), UIControlStateNormal);
  btnCancel_->addTarget(self, &ScanLoginViewController::btnClick, UIControlEventTouchUpInside);
  view()->addSubview(btnCancel_);
  // Has to come last: it writes to the labels and the confirm button made above without checking
  // them for null.
  setUrlInfo();
}

void ScanLoginViewController::setUrlInfo() {
  // Emptied before the checks, so both early returns leave no host from an earlier run behind.
  verifiedHost_.clear();
  // A code's text may carry what an address cannot (a space, Chinese words): escaped, it still names
  // its host.
  strQR_ = NSString_PercentEncoding::stringByAddingPercentEscapes(strQR_);
  const auto code = URLParts::parse(strQR_);
  if (!code) {
    lblDescription_->setText(kUnreadable);
    btnOk_->setHidden(true);
    return;
  }
  const std::string host = hostWithPort(*code);
  const auto tenant = URLParts::parse(Bmr_Host());
  const Value user = VTSessionManager::sharedInstance().loginUserInfo();
  // A user value that is no object would make value() throw; it counts as having no tenant name.
  std::string tenantName = user.is_object() ? Utility::noneNullString(user.value("tenant_name", Value())) : "";
  // Only the tenant's own host, over the same scheme, may ask to sign this user in on a computer.
  if (!tenant || host != hostWithPort(*tenant) || code->scheme != tenant->scheme) {
    lblName_->setText(host);
    lblDescription_->setText(fill(kForeignFormat, host));
    // Hidden rather than disabled: with the button gone, cancel and the back arrow are what the
    // screen offers.
    btnOk_->setHidden(true);
    return;
  }
  verifiedHost_ = host;
  // A matching code without a known tenant name still needs something to show, so the host stands
  // in for it.
  if (tenantName.empty()) tenantName = host;
  lblName_->setText(tenantName);
  lblDescription_->setText(fill(kDescriptionFormat, tenantName));
  btnOk_->setTitle(fill(kConfirmFormat, tenantName), UIControlStateNormal);
  // Shown again explicitly, because an earlier run may have hidden it.
  btnOk_->setHidden(false);
}

// Tags other than the two set in viewDidLoad are ignored.
void ScanLoginViewController::btnClick(UIButton& sender) {
  if (sender.tag() == kOkTag) return requestLogin();
  if (sender.tag() == kCancelTag) back();
}

void ScanLoginViewController::requestLogin() {
  // No log-in service exists behind this code: nothing is sent, and the user is told.
  toast(kNotSent);
}

void ScanLoginViewController::back() {
  // The delayed block holds the screen weakly: if the screen goes within the 0.1 seconds, the
  // block finds nothing and does not pop.
  std::weak_ptr<ScanLoginViewController> weak = std::static_pointer_cast<ScanLoginViewController>(sharedController());
  DispatchQueue::main().after(0.1, [weak] {
    if (auto screen = weak.lock()) screen->popView();
  });
}

void ScanLoginViewController::popView() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
