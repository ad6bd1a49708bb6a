// The screen's web-view load events, the page-requested bar colour, refresh and the page text size.
#include <nlohmann/json.hpp>

#include <cctype>

#include "app/core/CommonHelper.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTNetworkManager.h"
#include "app/web/BridgeScripts.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/webkit/UIWebView.h"

namespace {

constexpr const char* kNavBgColorParam = "cfn_nav_bgcolor";
// What the bar shows as soon as a load is asked for, before the engine has any estimate.
constexpr float kStartProgress = 0.1f;

// The bridge's own signals ("gap://ready", or a "%01"/"%02" fragment) are not places the page went to.
bool isBridgeSignal(const std::string& url) {
  if (url.rfind("gap:", 0) == 0) return true;
  const auto hash = url.find('#');
  if (hash == std::string::npos) return false;
  return BridgeScripts::signalFragmentBatch(url.substr(hash + 1)).has_value();
}

// The empty document of a new frame (the bridge's signal frame first of all) is no page to share
// or load again.
bool isBlankFrame(const std::string& url) { return url.rfind("about:", 0) == 0; }

}  // namespace

bool MainViewController::webViewShouldStartLoad(UIWebView& webView, const NSURLRequest& request,
                                                UIWebViewNavigationType type) {
  if (!isBridgeSignal(request.url) && !isBlankFrame(request.url)) webLocation_ = request.url;
  const Value params = Utility::getUrlParams(request.url);
  if (auto color = params.find(kNavBgColorParam);
      color != params.end() && color->is_string() && !color->get<std::string>().empty()) {
    str_nav_rgb_ = color->get<std::string>();
  }
  setCustomNavBg();
  return CDVViewController::webViewShouldStartLoad(webView, request, type);
}

void MainViewController::webViewDidStartLoad(UIWebView& webView) {
  startProgress();
  showErrorView(false);
  CDVViewController::webViewDidStartLoad(webView);
}

void MainViewController::webViewDidFinishLoad(UIWebView& webView) {
  webView.stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitUserSelect='none';");
  webView.stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitTouchCallout='none';");

  // The page's swipe goes back in its history while it can; the stack asks the page (backSwipe)
  // before its own swipe begins, so a screen pushed and popped over the page cannot turn it on.
  webView.setPanBackEnabled(webView.canGoBack());

  endProgress();
  webView.setBackgroundColor(UIColor::whiteColor());
  const std::string finished = webView.request().url;
  if (!finished.empty()) webLocation_ = finished;

  const std::string title = webView.stringByEvaluatingJavaScriptFromString("document.title");
  if (!title.empty()) {
    webTitle_ = title;
    setTitle(title);
  }

  checkLeftItemButton();

  const Value level = NSUserDefaults::standardUserDefaults().objectForKey(kHtmlFontSize);
  if (!level.is_null())
    setHtmlFontSize(static_cast<long>(NSUserDefaults::standardUserDefaults().integerForKey(kHtmlFontSize)));

  loadSuccessOnceTime_ = true;
  refreshRightBtn();
  CDVViewController::webViewDidFinishLoad(webView);
}

void MainViewController::webViewDidFailLoad(UIWebView& webView, const NSError& error) {
  // A load that another one replaced is no failure to show: the new one is on its way.
  const bool replaced = error.code == NSURLErrorCancelled && webView.isLoading();
  if (!replaced) {
    endProgress();
    showErrorView(true);
  }
  checkLeftItemButton();
  CDVViewController::webViewDidFailLoad(webView, error);
}

void MainViewController::webViewDidChangeProgress(UIWebView&, double progress) {
  // Forward only: a new load starts the bar again, and the finish hides it.
  if (!progressView_ || progressView_->isHidden() || progress >= 1.0) return;
  if (progress > progressView_->progress()) progressView_->setProgress(static_cast<float>(progress));
}

void MainViewController::startProgress() {
  if (!progressView_) return;
  progressView_->setHidden(false);
  progressView_->setProgress(kStartProgress);
}

void MainViewController::endProgress() {
  if (!progressView_) return;
  progressView_->setProgress(1.0f);
  progressView_->setHidden(true);
  progressView_->setProgress(0.0f);
}

// --- Custom bar colour

bool MainViewController::isCustomNavBg() const {
  if (!UIColor_HexRGB::isColorValid(Value(str_nav_rgb_))) return false;
  std::string lower = str_nav_rgb_;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower != "ffffff";
}

void MainViewController::setCustomNavBg() {
  if (isCustomNavBg()) {
    const Value color(str_nav_rgb_);
    // The bar belongs to the screen on top: a container further down that loads keeps off it.
    if (auto navigation = navigationController();
        navigation && navigation->topViewController().get() == this) {
      UINavigationBar& bar = navigation->navigationBar();
      CommonHelper::setNavBarStyle(bar, color, Value("ffffff"));
      bar.setAlpha(UIColor_HexRGB::alphaValue(color) / 255.0);
    }
    const auto whiteArrow = UIImage::imageNamed("btn_back_white1");
    if (btn_nav_Left_) {
      btn_nav_Left_->setImage(whiteArrow, UIControlStateNormal);
      btn_nav_Left_->setImage(whiteArrow, UIControlStateHighlighted);
      btn_nav_Left_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    }
    btn_nav_Right_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    if (btn_nav_Right_->titleForState(UIControlStateNormal).empty()) {
      btn_nav_Right_->setImage(UIImage::imageNamed("more_pressed"), UIControlStateNormal);
    }
  }
  setNeedsStatusBarAppearanceUpdate();
}

// --- Refresh and text size

void MainViewController::refresh_click() {
  if (!webView()) return;
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    endProgress();
    showErrorView(true);
    return;
  }
  if (loadSuccessOnceTime_) {
    webView()->reload();
    return;
  }
  // An address that never was, or is no address, leaves the error page as it is.
  const auto url = NSURL_extentsion::cfn_URLWithString(Value(webLocation_));
  if (!url || url->empty()) return;
  NSURLRequest request;
  request.url = *url;
  webView()->loadRequest(request);
}

void MainViewController::setHtmlFontSize(long level) {
  static constexpr long kPercentages[] = {89, 100, 112, 125, 140};
  long percentage = 100;
  if (level >= 0) {
    const long step = level == 0 ? 1 : (level > 5 ? 5 : level);
    percentage = kPercentages[step - 1];
  }
  if (!webView()) return;
  webView()->stringByEvaluatingJavaScriptFromString(
      "document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust = '" + std::to_string(percentage) +
      "%'");
  // This engine ignores that property; its text zoom is what makes the level show.
  webView()->setTextZoom(percentage / 100.0);
}
