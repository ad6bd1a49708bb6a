// The container's view set-up, its first load and its web-view events.
#include <glib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ConsoleLog.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeCommandQueue.h"
#include "app/web/BridgePlugin.h"
#include "app/web/BridgeRequestChannel.h"
#include "app/web/BridgeScripts.h"
#include "app/web/CDVViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/hybrid/HybridNotifications.h"
#include "platform/hybrid/UserAgentUtil.h"
#include "platform/hybrid/WebViewDelegateWrapper.h"
#include "platform/hybrid/Whitelist.h"
#include "platform/uikit/UIApplication.h"
#include "platform/webkit/UIWebView.h"

namespace {

std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return "";
  std::string scheme = url.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

std::string fragmentOf(const std::string& url) {
  const auto hash = url.find('#');
  return hash == std::string::npos ? "" : url.substr(hash + 1);
}

std::string percentDecode(const std::string& text) {
  char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  if (!decoded) return "";
  std::string result(decoded);
  g_free(decoded);
  return result;
}

std::string percentEncode(const std::string& text) {
  char* encoded = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result(encoded);
  g_free(encoded);
  return result;
}

// The reference "?<query>" resolved against `base`: its path kept, its own query and fragment gone.
std::string withQuery(const std::string& base, const std::string& query) {
  return base.substr(0, base.find_first_of("?#")) + "?" + query;
}

// The container whose load decision posts the open-URL notification: only its own page is handed
// the address. Addresses the application is asked to open (no container posting) go to every page.
const CDVViewController* gOpenURLPoster = nullptr;

bool boolSetting(const Value& value, bool fallback) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    if (text == "true" || text == "YES" || text == "yes" || text == "1") return true;
    if (text == "false" || text == "NO" || text == "no" || text == "0") return false;
  }
  return fallback;
}

// The identity of the first request: the encrypted id, the tenant and a short-lived code.
std::vector<std::pair<std::string, std::string>> identityHeaders() {
  std::vector<std::pair<std::string, std::string>> headers;
  auto& defaults = NSUserDefaults::standardUserDefaults();
  const std::string aesUserId = defaults.stringForKey(kAesBmrUserId);
  if (!aesUserId.empty()) headers.emplace_back("bmr_user_id", aesUserId);
  const Value info = VTSessionManager::sharedInstance().loginUserInfo();
  const Value tenant = info.is_object() && info.contains("tenant_id") ? info["tenant_id"] : Value();
  headers.emplace_back("corpid", Utility::noneNullString(tenant));
  Value code = Value::object();
  const Value userId = defaults.objectForKey(kUserDefaultsBmrUserId);
  if (!userId.is_null()) {
    code["bmr_user_id"] = userId;
    const double now = Clock::secondsSince1970(Clock::current().now());
    code["expired_time"] = static_cast<std::int32_t>(static_cast<std::int64_t>(now) + 60);
  }
  headers.emplace_back("code", NSString_VTCategory::aesEncry(Utility::idToJsonString(code).value_or("{}")));
  return headers;
}

}  // namespace

void CDVViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  const Value backup = settingForKey("BackupWebStorage");
  setSetting(backup.is_string() ? backup : Value("cloud"), "BackupWebStorage");

  if (!webView_) {
    webView_ = UIWebView::create(view()->bounds());
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(webView_);
    view()->sendSubviewToBack(webView_);
  }
  std::shared_ptr<UIWebViewDelegate> self = sharedCDV();
  webViewDelegate_ = std::make_shared<WebViewDelegateWrapper>(self);
  webView_->setDelegate(webViewDelegate_);
  BridgeRequestChannel::sharedInstance().registerViewController(containerNumber_, sharedCDV());
  registeredWithChannel_ = true;
  webView_->setAllowedOrigins(whitelist_->origins());
  webView_->setFrameSignal("gap", BridgeScripts::fetch(), BridgeScripts::signalFragmentPrefixes());

  applyPreferences();
  for (const auto& name : startupPluginNames_) getCommandInstance(name);
  // The open-URL plug-in: addresses handed to the application go to the page.
  NSNotificationCenter::defaultCenter().addObserver(this, kHybridPluginHandleOpenURLNotification,
                                                    [this](const NSNotification& n) {
                                                      if (gOpenURLPoster && gOpenURLPoster != this) return;
                                                      processOpenUrl(n.objectString(), false);
                                                    });

  (void)appUrl();
  std::weak_ptr<CDVViewController> weak = sharedCDV();
  userAgentLockToken_ = UserAgentUtil::acquireLock([weak](std::int64_t token) {
    if (auto vc = weak.lock()) vc->firstLoad(token);
  });
}

void CDVViewController::applyPreferences() {
  webView_->setScalesPageToFit(boolSetting(settingForKey("EnableViewportScale"), false));
  webView_->setAllowsInlineMediaPlayback(boolSetting(settingForKey("AllowInlineMediaPlayback"), false));
  webView_->setMediaPlaybackRequiresUserAction(boolSetting(settingForKey("MediaPlaybackRequiresUserAction"), true));
  const Value disallow = settingForKey("DisallowOverscroll");
  webView_->setBounces(disallow.is_null() ? boolSetting(settingForKey("UIWebViewBounce"), true) : !boolSetting(disallow, false));
  webView_->setKeyboardDisplayRequiresUserAction(boolSetting(settingForKey("KeyboardDisplayRequiresUserAction"), true));
  webView_->setSuppressesIncrementalRendering(boolSetting(settingForKey("SuppressesIncrementalRendering"), false));
  // Deceleration and pagination have no counterpart in this engine; the page lays itself out.
}

void CDVViewController::firstLoad(std::int64_t lockToken) {
  userAgentLockToken_ = lockToken;
  UserAgentUtil::setUserAgent(userAgent(), lockToken);
  // A first load the decision refuses (a start page of a scheme no page loads) neither finishes nor
  // fails: its refusal has to give the turn back.
  firstLoadUndecided_ = true;
  const auto url = appUrl();
  if (url) {
    NSURLRequest request;
    request.url = *url;
    request.timeoutInterval = 20;
    if (sendsIdentity_) request.headers = identityHeaders();
    webView_->loadRequest(request);
    return;
  }
  const std::string text = "ERROR: Start Page at '" + wwwFolderName_ + "/" + startPage_ + "' was not found.";
  ConsoleLog::write(text);
  loadErrorPage(text);
}

void CDVViewController::loadErrorPage(const std::string& text) {
  if (auto error = errorUrl()) {
    NSURLRequest request;
    request.url = withQuery(*error, "error=" + percentEncode(text));
    webView_->loadRequest(request);
  } else {
    loadFromString_ = true;
    // The text names pages and addresses: escape it before it becomes markup.
    char* escaped = g_markup_escape_text(text.c_str(), -1);
    webView_->loadHTMLString(std::string("<html><body> ") + escaped + " </body></html>", "");
    g_free(escaped);
  }
}

void CDVViewController::releaseUserAgentLock() { UserAgentUtil::releaseLock(&userAgentLockToken_); }

bool CDVViewController::webViewShouldStartLoad(UIWebView&, const NSURLRequest& request, UIWebViewNavigationType) {
  const bool allowed = decideLoad(request.url);
  if (firstLoadUndecided_) {
    firstLoadUndecided_ = false;
    if (!allowed) releaseUserAgentLock();
  }
  return allowed;
}

bool CDVViewController::decideLoad(const std::string& url) {
  const std::string scheme = schemeOf(url);
  if (scheme == "gap") {
    auto queue = commandQueue_;
    // The page's process fetched for the frame signal that comes before this navigation; a gap
    // navigation it did not see (not a frame of the main document) is fetched for here.
    if (frameSignalFetched_) {
      frameSignalFetched_ = false;
    } else {
      // A frame added with the address already set asks before its signal arrives; that signal
      // arrives during this fetch and belongs to this navigation.
      fetchingForGap_ = true;
      queue->fetchCommandsFromJs();
      fetchingForGap_ = false;
    }
    queue->executePending();
    return false;
  }
  if (const auto carried = BridgeScripts::signalFragmentBatch(fragmentOf(url))) {
    const std::string& batch = *carried;
    std::weak_ptr<BridgeCommandQueue> queue = commandQueue_;
    auto run = [queue](const std::string& commands) {
      if (auto q = queue.lock()) {
        q->enqueueCommandBatch(commands);
        q->executePending();
      }
    };
    // A fragment change holds the page until decided, and a script run now would read "" from it: the
    // batch it carries runs on the next turn of the loop; an empty one is fetched by a script the
    // page runs once it goes on, sent now so that it travels with this decision's answer. Either way
    // the commands run once the page answers scripts again, so their answers go in as they come.
    if (batch.empty()) {
      webView_->evaluateJavaScript(BridgeScripts::fetch(), run);
    } else {
      RunLoop::post([run, commands = percentDecode(batch)] { run(commands); });
    }
    return false;
  }
  if (scheme == "file") return true;
  if (loadFromString_) {
    loadFromString_ = false;
    return true;
  }
  if (scheme == "tel" || scheme == "data") return true;
  if (scheme == "about") return false;
  if (whitelist_->schemeIsAllowed(scheme)) return whitelist_->URLIsAllowed(url);
  auto& app = UIApplication::sharedApplication();
  if (app.canOpenURL(url)) {
    app.openURL(url);
  } else {
    const CDVViewController* outer = std::exchange(gOpenURLPoster, this);
    NSNotificationCenter::defaultCenter().postNotificationName(kHybridPluginHandleOpenURLNotification, url);
    gOpenURLPoster = outer;
  }
  return false;
}

void CDVViewController::webViewDidStartLoad(UIWebView& webView) {
  std::fprintf(stderr, "Resetting plugins due to page load.\n");
  commandQueue_->resetRequestId();
  frameSignalFetched_ = false;
  for (auto& [name, plugin] : pluginObjects_) plugin->onReset();
  NSNotificationCenter::defaultCenter().postNotificationName(kHybridPluginResetNotification, &webView);
}

void CDVViewController::webViewDidReceiveFrameSignal(UIWebView&, const std::string& fetched, bool navigates) {
  if (navigates && !fetchingForGap_) frameSignalFetched_ = true;
  auto queue = commandQueue_;
  queue->enqueueCommandBatch(fetched);
  queue->executePending();
}

// A signal fragment the page's process cancelled before any decision: nothing holds the page, so the
// commands run now.
void CDVViewController::webViewDidReceiveFragmentSignal(UIWebView&, const std::string& fragment,
                                                       const std::string& fetched) {
  const auto batch = BridgeScripts::signalFragmentBatch(fragment);
  if (!batch) return;
  auto queue = commandQueue_;
  queue->enqueueCommandBatch(batch->empty() ? fetched : percentDecode(*batch));
  queue->executePending();
}

void CDVViewController::webViewDidFinishLoad(UIWebView& webView) {
  // Addresses carry tokens (the customer-service page's, a light app's identity): never in the log.
  ConsoleLog::write("Finished load of: " + webView.currentURL());
  releaseUserAgentLock();
  NSNotificationCenter::defaultCenter().postNotificationName(kHybridPageDidLoadNotification, &webView);
}

void CDVViewController::webViewDidFailLoad(UIWebView&, const NSError& error) {
  releaseUserAgentLock();
  ConsoleLog::write("Failed to load webpage with error: " + error.localizedDescription);
  if (errorUrl() && error.code != NSURLErrorCancelled) loadErrorPage(error.localizedDescription);
}

void CDVViewController::onPageDidLoad(const NSNotification& notification) {
  const auto* sender = notification.objectAs<UIWebView*>();
  if (!sender || *sender != webView_.get() || openURL_.empty()) return;
  const std::string url = openURL_;
  openURL_.clear();
  processOpenUrl(url, true);
}

void CDVViewController::processOpenUrl(const std::string& url, bool pageLoaded) {
  if (!webView_) return;
  if (!pageLoaded) {
    const std::string state = webView_->stringByEvaluatingJavaScriptFromString("document.readyState");
    pageLoaded = state == "loaded" || state == "complete";
  }
  if (!pageLoaded) {
    openURL_ = url;
    return;
  }
  // The address is outside input: it goes in as a string literal, never as script text.
  const std::string literal = Value(url).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  webView_->stringByEvaluatingJavaScriptFromString("if (typeof handleOpenURL === 'function') { handleOpenURL(" +
                                                   literal + ");}");
}

int CDVViewController::mapIosOrientationToJsOrientation(int orientation) {
  switch (orientation) {
    case 2: return 180;
    case 3: return 90;
    case 4: return -90;
    default: return 0;
  }
}

bool CDVViewController::supportsOrientation(int orientation) const {
  return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
         supportedOrientations_.end();
}

bool CDVViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
  if (webView_) {
    const std::string answer = webView_->stringByEvaluatingJavaScriptFromString(
        "window.shouldRotateToOrientation && window.shouldRotateToOrientation(" +
        std::to_string(mapIosOrientationToJsOrientation(orientation)) + ");");
    if (!answer.empty()) return answer == "true" || answer == "1";
  }
  return supportsOrientation(orientation);
}

unsigned CDVViewController::supportedInterfaceOrientationMask() {
  unsigned mask = 0;
  for (int orientation : {1, 2, 3, 4}) {
    if (shouldAutorotateToInterfaceOrientation(orientation)) mask |= 1u << orientation;
  }
  return mask;
}

void CDVViewController::onAppWillResignActive(const NSNotification&) {
  commandDelegate_->evalJs("cfnbridge.fireDocumentEvent('resign');", false);
}

void CDVViewController::onAppDidEnterBackground(const NSNotification&) {
  commandDelegate_->evalJs("cfnbridge.fireDocumentEvent('pause', null, true);", false);
}

void CDVViewController::onAppWillEnterForeground(const NSNotification&) {
  commandDelegate_->evalJs("cfnbridge.fireDocumentEvent('resume');");
}

void CDVViewController::onAppDidBecomeActive(const NSNotification&) {
  commandDelegate_->evalJs("cfnbridge.fireDocumentEvent('active');");
}

void CDVViewController::onAppWillTerminate(const NSNotification&) {
  for (auto& [name, plugin] : pluginObjects_) plugin->onAppTerminate();
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Sandbox::tmp(), ec)) {
    std::error_code removeError;
    fs::remove_all(entry.path(), removeError);
    if (removeError) {
      ConsoleLog::write("Failed to delete: " + entry.path().string() + " (error: " + removeError.message() + ")");
    }
  }
}

void CDVViewController::didReceiveMemoryWarning() {
  for (const auto& [className, plugin] : pluginObjects_) {
    if (plugin->hasPendingOperation()) {
      std::fprintf(stderr, "Plugin '%s' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.\n",
                   className.c_str());
      return;
    }
  }
  for (auto& [name, plugin] : pluginObjects_) plugin->onMemoryWarning();
  UIViewController::didReceiveMemoryWarning();
}

std::optional<std::string> CDVViewController::applicationDocumentsDirectory() {
  const std::string path = Sandbox::documents();
  if (path.empty()) return std::nullopt;
  return path;
}
