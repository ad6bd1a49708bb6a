#include "app/scan/SubLBXScanViewController.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "app/core/UIColor_HexRGB.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/QRCodeDecoder.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {
constexpr const char* kScanEndWeb = "scan_end_web";
constexpr const char* kDrawScanRectFinish = "drawScanRectFinish";
}  // namespace

std::shared_ptr<SubLBXScanViewController> SubLBXScanViewController::create() {
  return std::make_shared<SubLBXScanViewController>();
}

SubLBXScanViewController::~SubLBXScanViewController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void SubLBXScanViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle(kTitle);
  setEdgesForExtendedLayout(UIRectEdgeNone);
  view()->setBackgroundColor(UIColor::blackColor());
  auto self = std::static_pointer_cast<SubLBXScanViewController>(shared_from_this());
  std::weak_ptr<SubLBXScanViewController> weak = self;
  NSNotificationCenter::defaultCenter().addObserver(this, kDrawScanRectFinish, [weak](const NSNotification&) {
    if (auto strong = weak.lock()) strong->drawTipLabel();
  });
  if (backBtn()) backBtn()->addTarget(self, &SubLBXScanViewController::scanback, UIControlEventTouchUpInside);
}

void SubLBXScanViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  // The scan window is placed once the screen has its size.
  NSNotificationCenter::defaultCenter().postNotificationName(kDrawScanRectFinish);
}

CGRect SubLBXScanViewController::scanRect() const {
  const CGRect bounds = const_cast<SubLBXScanViewController*>(this)->view()->bounds();
  const CGFloat side = bounds.size.width - 2 * kWindowInset;
  return CGRectMake(kWindowInset, (bounds.size.height - side) / 2 - style_.centerUpOffset, side, side);
}

void SubLBXScanViewController::drawTipLabel() {
  if (tipLabel()) return;
  auto label = UILabel::create(CGRectMake(0, CGRectGetMaxY(scanRect()) + 5, UIScreen::mainScreen().bounds().size.width, 30));
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB("dedede"));
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setFont(UIFont::boldSystemFontOfSize(14));
  label->setNumberOfLines(2);
  label->setText(kTip);
  view()->addSubview(label);
  tipLabel_ = label;
}

void SubLBXScanViewController::scanImage(const std::shared_ptr<UIImage>& picture) {
  if (!scanning_ || ended_) return;
  const auto text = QRCodeDecoder::decodeImage(picture);
  // Pictures without a code are passed over; scanning goes on.
  if (!text || text->empty()) return;
  scanning_ = false;
  scanResultWithArray({LBXScanResult{text, picture, "QRCode"}});
}

void SubLBXScanViewController::scanResultWithArray(const std::vector<LBXScanResult>& results) {
  if (results.empty()) return popAlertMsgWithScanResult(std::nullopt);
  for (const auto& result : results) std::fprintf(stderr, "scanResult:%s\n", result.strScanned.value_or("").c_str());
  const auto& first = results.front().strScanned;
  if (!first) return popAlertMsgWithScanResult(std::nullopt);
  if (first->empty()) return;
  const Value result = {{"code", 0}, {"message", ""}, {"data", *first}};
  ended_ = true;
  if (scanEntrance_ == 1) NSNotificationCenter::defaultCenter().postNotificationName(kScanEndWeb, result);
  // Native results open with the scanning issue's dispatch; until then the scanner only closes.
  dismissViewControllerAnimated(true);
}

void SubLBXScanViewController::popAlertMsgWithScanResult(const std::optional<std::string>& text) {
  scanning_ = false;
  auto alert = UIAlertView::create(kResultAlertTitle, text.value_or(kResultAlertFailure),
                                   std::static_pointer_cast<SubLBXScanViewController>(shared_from_this()),
                                   kResultAlertButton);
  alert->show();
}

void SubLBXScanViewController::alertViewClickedButtonAtIndex(UIAlertView&, long) { scanning_ = true; }

void SubLBXScanViewController::scanback() {
  if (ended_) return;
  ended_ = true;
  if (scanEntrance_ == 1) {
    NSNotificationCenter::defaultCenter().postNotificationName(kScanEndWeb,
                                                              Value{{"code", 0}, {"message", ""}, {"data", ""}});
  }
  dismissViewControllerAnimated(true);
}
