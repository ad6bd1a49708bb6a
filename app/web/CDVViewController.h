#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIViewController.h"
#include "platform/webkit/UIWebViewDelegate.h"

class BridgeCommandDelegate;
class BridgeCommandQueue;
class BridgePlugin;
class NSNotification;
class UIWebView;
class Whitelist;
class WebViewDelegateWrapper;

// The base of the web container screen: its web view, the preferences and plug-in map of
// "config.xml", the bridge (command queue, command delegate, plug-ins) and the first load, which
// carries the user's identity headers and waits for the process-wide user-agent turn.
class CDVViewController : public UIViewController, public UIWebViewDelegate {
 public:
  static std::shared_ptr<CDVViewController> create();
  CDVViewController();
  ~CDVViewController() override;

  std::shared_ptr<CDVViewController> sharedCDV() { return std::static_pointer_cast<CDVViewController>(shared_from_this()); }

  const std::shared_ptr<UIWebView>& webView() const { return webView_; }
  const std::shared_ptr<BridgeCommandDelegate>& commandDelegate() const { return commandDelegate_; }
  const std::shared_ptr<BridgeCommandQueue>& commandQueue() const { return commandQueue_; }
  const std::map<std::string, std::shared_ptr<BridgePlugin>>& pluginObjects() const { return pluginObjects_; }
  const std::map<std::string, std::string>& pluginsMap() const { return pluginsMap_; }
  const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
  const Whitelist& whitelist() const { return *whitelist_; }
  const Value& settings() const { return *settings_; }
  const std::string& wwwFolderName() const { return wwwFolderName_; }
  const std::string& startPage() const { return startPage_; }
  void setStartPage(const std::string& startPage) { startPage_ = startPage; }
  // Whether the first request carries the user's identity headers (not for a host outside the tenant's).
  bool sendsIdentity() const { return sendsIdentity_; }
  void setSendsIdentity(bool sends) { sendsIdentity_ = sends; }
  // Whether an address lies on the tenant's own servers (`Bmr_Host`, `bmr_public_host`; same scheme,
  // host and port): an address that came from outside, such as a scanned code, gets the user's
  // identity only there.
  static bool isTenantAddress(const std::string& address);
  const std::vector<int>& supportedOrientations() const { return supportedOrientations_; }
  bool initialized() const { return initialized_; }
  bool loadFromString() const { return loadFromString_; }
  const std::string& openURL() const { return openURL_; }
  void setBaseUserAgent(const std::string& agent) { baseUserAgent_ = agent; }
  // The number that identifies this container in its user agent and in the page's "vc" header.
  std::int64_t containerNumber() const { return containerNumber_; }

  Value settingForKey(const std::string& key) const;
  void setSetting(const Value& value, const std::string& key);
  std::shared_ptr<BridgePlugin> getCommandInstance(const std::string& service);
  void registerPlugin(const std::shared_ptr<BridgePlugin>& plugin, const std::string& className);

  const std::string& userAgent();
  // Nothing when the start page is a local page the bundle lacks.
  std::optional<std::string> appUrl();
  std::optional<std::string> errorUrl() const;
  // Hands `url` to the page's handleOpenURL, now when the page has loaded, else once it has.
  void processOpenUrl(const std::string& url, bool pageLoaded);

  void viewDidLoad() override;
  void didReceiveMemoryWarning() override;

  bool webViewShouldStartLoad(UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
  void webViewDidStartLoad(UIWebView& webView) override;
  void webViewDidFinishLoad(UIWebView& webView) override;
  void webViewDidFailLoad(UIWebView& webView, const NSError& error) override;
  void webViewDidReceiveFrameSignal(UIWebView& webView, const std::string& fetched, bool navigates) override;
  void webViewDidReceiveFragmentSignal(UIWebView& webView, const std::string& fragment,
                                       const std::string& fetched) override;

  bool shouldAutorotate() const { return true; }
  static int mapIosOrientationToJsOrientation(int orientation);
  bool supportsOrientation(int orientation) const;
  bool shouldAutorotateToInterfaceOrientation(int orientation);
  unsigned supportedInterfaceOrientationMask();
  static std::vector<int> parseInterfaceOrientations(const Value& orientations);

  void onAppWillResignActive(const NSNotification&);
  void onAppWillEnterForeground(const NSNotification&);
  void onAppDidBecomeActive(const NSNotification&);
  void onAppDidEnterBackground(const NSNotification&);
  void onAppWillTerminate(const NSNotification&);
  void onPageDidLoad(const NSNotification& notification);

  static std::optional<std::string> applicationDocumentsDirectory();

 private:
  void loadSettings();
  void applyPreferences();
  void firstLoad(std::int64_t lockToken);
  // The load decision of the base: whether `url` may load.
  bool decideLoad(const std::string& url);
  void loadErrorPage(const std::string& text);
  void releaseUserAgentLock();

  std::shared_ptr<BridgeCommandDelegate> commandDelegate_;
  std::shared_ptr<BridgeCommandQueue> commandQueue_;
  std::string userAgent_;
  std::int64_t userAgentLockToken_ = 0;
  std::shared_ptr<WebViewDelegateWrapper> webViewDelegate_;
  bool loadFromString_ = false;
  // The first load was sent and its decision has not come yet.
  bool firstLoadUndecided_ = false;
  // A frame signal brought the page's commands: the "gap:" navigation it causes needs no fetch.
  bool frameSignalFetched_ = false;
  bool fetchingForGap_ = false;
  bool initialized_ = false;
  std::shared_ptr<UIWebView> webView_;
  std::vector<int> supportedOrientations_;
  std::map<std::string, std::shared_ptr<BridgePlugin>> pluginObjects_;
  std::map<std::string, std::string> pluginsMap_;
  std::unique_ptr<Whitelist> whitelist_;
  std::vector<std::string> startupPluginNames_;
  std::unique_ptr<Value> settings_;
  std::string wwwFolderName_ = "www";
  std::string startPage_;
  bool sendsIdentity_ = true;
  std::string openURL_;
  std::string baseUserAgent_;
  std::int64_t containerNumber_ = 0;
  bool registeredWithChannel_ = false;
};
