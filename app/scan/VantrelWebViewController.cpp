/*
 * Shows one page in a web view under the navigation bar; viewDidLoad reads the address once, so an
 * address set after the view has loaded changes nothing on screen.
 */
#include "app/scan/VantrelWebViewController.h"

#include "app/core/NSURL_extentsion.h"
#include "app/core/SafeArea.h"
#include "app/core/VTCustomUI.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/webkit/UIWebView.h"

void VantrelWebViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = std::static_pointer_cast<VantrelWebViewController>(sharedController());
  navigationItem().setLeftBarButtonItem(
      VTCustomUI::whiteArrowItem(VTCustomUI::Action(self, &VantrelWebViewController::backRoot)));

  const CGSize screen = UIScreen::mainScreen().bounds().size;
  // Below the navigation bar, to the screen's foot (the page scrolls its own content).
  webView_ = UIWebView::create(CGRectMake(0, 0, screen.width, screen.height - SafeArea::topBars()));
  // Set before the load starts, so that the end of the load reaches webViewDidFinishLoad.
  webView_->setDelegate(self);
  view()->addSubview(webView_);

  // No address (an empty or malformed text) loads nothing.
  const auto url = NSURL_extentsion::cfn_URLWithString(Value(strUrl_));
  if (!url || url->empty()) return;
  NSURLRequest request;
  request.url = *url;
  webView_->loadRequest(request);
}

// The title comes from the page itself by script; an empty answer leaves the bar's present title
// view in place.
void VantrelWebViewController::webViewDidFinishLoad(UIWebView& webView) {
  const std::string title = webView.stringByEvaluatingJavaScriptFromString("document.title");
  if (!title.empty()) navigationItem().setTitleView(VTCustomUI::titleLabel(title));
}

// A screen that lies in no navigation stack has no root to go to, and the tap does nothing.
void VantrelWebViewController::backRoot() {
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}
