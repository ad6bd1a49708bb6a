/*
 * Sets up and tears down a web container, and answers lookups of its settings, plug-ins and
 * addresses. Construction takes a number, creates the command queue and delegate, subscribes to
 * notifications and reads "config.xml"; the web view does not exist until viewDidLoad. A service
 * name leads through the plug-in map to a class name, and from there to one shared plug-in object,
 * created on first use. The first load uses the user agent and start address worked out here.
 */
#include "app/web/CDVViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "app/core/BmrHost.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeCommandQueue.h"
#include "app/web/BridgePlugin.h"
#include "app/web/BridgeRequestChannel.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URLParts.h"
#include "platform/hybrid/ConfigParser.h"
#include "platform/hybrid/HybridNotifications.h"
#include "platform/hybrid/UserAgentUtil.h"
#include "platform/hybrid/WebViewDelegateWrapper.h"
#include "platform/hybrid/Whitelist.h"
#include "platform/uikit/UIApplication.h"
#include "platform/webkit/UIWebView.h"

namespace {

// Incremented before use, so the first container gets 1 and no number is handed out twice during a
// run of the process.
std::atomic<std::int64_t> g_nextContainer{0};

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// outside ASCII can be in a plain char.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// Containers have to be owned by a shared_ptr, because sharedCDV relies on shared_from_this when
// it hands the container to plug-ins, the web view's delegate and the request channel.
std::shared_ptr<CDVViewController> CDVViewController::create() { return std::make_shared<CDVViewController>(); }

// Paths and queries play no part, so two pages of one server both match, while the same host under
// another scheme or port does not. An address that cannot be parsed is refused, and an own address
// that cannot be parsed is skipped.
bool CDVViewController::isTenantAddress(const std::string& address) {
  const auto parts = URLParts::parse(address);
  if (!parts) return false;
  for (const std::string& own : {Bmr_Host(), bmr_public_host()}) {
    const auto tenant = URLParts::parse(own);
    if (tenant && tenant->scheme == parts->scheme && tenant->host == parts->host && tenant->port == parts->port) {
      return true;
    }
  }
  return false;
}

// The whitelist and settings start as empty objects, not null, because their accessors dereference
// them even when "config.xml" could not be read.
CDVViewController::CDVViewController()
    : whitelist_(std::make_unique<Whitelist>()), settings_(std::make_unique<Value>(Value::object())) {
  if (initialized_) return;
  containerNumber_ = ++g_nextContainer;
  commandQueue_ = std::make_shared<BridgeCommandQueue>(this);
  commandDelegate_ = std::make_shared<BridgeCommandDelegate>(this, commandQueue_);

  auto& center = NSNotificationCenter::defaultCenter();
  // The observers capture a bare `this`, so they are valid only until the destructor's
  // removeObserver.
  center.addObserver(this, UIApplicationWillTerminateNotification, [this](const NSNotification& n) { onAppWillTerminate(n); });
  center.addObserver(this, UIApplicationWillResignActiveNotification,
                     [this](const NSNotification& n) { onAppWillResignActive(n); });
  center.addObserver(this, UIApplicationDidBecomeActiveNotification,
                     [this](const NSNotification& n) { onAppDidBecomeActive(n); });
  center.addObserver(this, UIApplicationWillEnterForegroundNotification,
                     [this](const NSNotification& n) { onAppWillEnterForeground(n); });
  center.addObserver(this, UIApplicationDidEnterBackgroundNotification,
                     [this](const NSNotification& n) { onAppDidEnterBackground(n); });
  center.addObserver(this, kHybridPageDidLoadNotification, [this](const NSNotification& n) { onPageDidLoad(n); });

  supportedOrientations_ =
      parseInterfaceOrientations(NSBundle::mainBundle().objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));
  std::fprintf(stderr, "Hybrid container %lld, engine agent %s\n", static_cast<long long>(containerNumber_),
               UIWebView::engineUserAgent().c_str());
  std::fprintf(stderr, "Multi-tasking -> Device: YES, App: %s\n",
               NSBundle::mainBundle().objectForInfoDictionaryKey("UIApplicationExitsOnSuspend") == true ? "NO" : "YES");
  initialized_ = true;
  loadSettings();
}

// Incoming calls are cut off first: channel, notifications, then the web view's delegate, so that
// stopLoading at the end cannot call back into a container being destroyed. The user-agent turn is
// given back here too, since a container closed during its first load may still hold it.
CDVViewController::~CDVViewController() {
  if (registeredWithChannel_) BridgeRequestChannel::sharedInstance().unregisterViewController(containerNumber_);
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (webView_) webView_->setDelegate({});
  releaseUserAgentLock();
  commandQueue_->dispose();
  commandDelegate_->dispose();
  for (auto& [name, plugin] : pluginObjects_) plugin->dispose();
  if (webView_) webView_->stopLoading();
}

// Keeps the order of the list and skips entries that are not text or not known. Portrait followed
// by LandscapeLeft gives {1, 4}; as in UIKit, landscape left is 4 and right is 3.
std::vector<int> CDVViewController::parseInterfaceOrientations(const Value& orientations) {
  std::vector<int> result;
  if (orientations.is_array()) {
    for (const auto& entry : orientations) {
      if (!entry.is_string()) continue;
      const std::string name = entry.get<std::string>();
      if (name == "UIInterfaceOrientationPortrait") result.push_back(1);
      else if (name == "UIInterfaceOrientationPortraitUpsideDown") result.push_back(2);
      else if (name == "UIInterfaceOrientationLandscapeLeft") result.push_back(4);
      else if (name == "UIInterfaceOrientationLandscapeRight") result.push_back(3);
    }
  }
  // The list is never empty; otherwise supportsOrientation would refuse every orientation.
  if (result.empty()) result.push_back(1);
  return result;
}

void CDVViewController::loadSettings() {
  const std::string path = NSBundle::mainBundle().pathForResource("config", "xml");
  if (path.empty()) {
    std::fprintf(stderr, "ERROR: \"config.xml\" is missing from the application bundle; the container has no "
                         "preferences, plug-ins or start page\n");
    return;
  }
  ConfigParser parser;
  if (!parser.parseFile(path)) {
    std::fprintf(stderr, "Failed to initialize XML parser. (%s)\n", parser.error().c_str());
    return;
  }
  // Lookups lower-case the service name or settings key first, so the parser's maps must have
  // lower-case keys for entries to be found.
  pluginsMap_ = parser.pluginsDict();
  startupPluginNames_ = parser.startupPluginNames();
  whitelist_ = std::make_unique<Whitelist>(parser.whitelistHosts());
  *settings_ = parser.settings();
  wwwFolderName_ = "www";
  startPage_ = parser.startPage().empty() ? "index.html" : parser.startPage();
  pluginObjects_.clear();
}

// Gives a null value for a missing key, so callers cannot tell it from a stored null. "ErrorUrl"
// is looked up as "errorurl".
Value CDVViewController::settingForKey(const std::string& key) const {
  auto it = settings_->find(lower(key));
  return it == settings_->end() ? Value() : *it;
}

void CDVViewController::setSetting(const Value& value, const std::string& key) { (*settings_)[lower(key)] = value; }

// Objects are kept by class name, so two services mapped to one class share a plug-in. A failed
// creation is not remembered and is tried again at the next call. The plug-in receives webView_ as
// it is at that moment, which is null before viewDidLoad.
std::shared_ptr<BridgePlugin> CDVViewController::getCommandInstance(const std::string& service) {
  auto mapped = pluginsMap_.find(lower(service));
  if (mapped == pluginsMap_.end()) return nullptr;
  const std::string& className = mapped->second;
  if (auto it = pluginObjects_.find(className); it != pluginObjects_.end()) return it->second;
  auto plugin = BridgePlugin::createWithClassName(className, webView_);
  if (!plugin) {
    std::fprintf(stderr, "ERROR: Plugin class '%s' does not exist (service '%s')\n", className.c_str(), service.c_str());
    return nullptr;
  }
  registerPlugin(plugin, className);
  return plugin;
}

// The controller, the delegate and the map entry are in place before pluginInitialize, so a
// plug-in can use them there, and a lookup of its own class finds it instead of creating a second
// one.
void CDVViewController::registerPlugin(const std::shared_ptr<BridgePlugin>& plugin, const std::string& className) {
  plugin->setViewController(sharedCDV());
  plugin->setCommandDelegate(commandDelegate_);
  pluginObjects_[className] = plugin;
  plugin->pluginInitialize();
}

// Built once and kept, so setBaseUserAgent has no effect after the first call. Container 3 at
// version 2.1 appends " (3) cfn_version/2.1" and the platform fields to the base agent.
const std::string& CDVViewController::userAgent() {
  if (userAgent_.empty()) {
    const std::string base = baseUserAgent_.empty() ? UserAgentUtil::originalUserAgent() : baseUserAgent_;
    const Value version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString");
    userAgent_ = base + " (" + std::to_string(containerNumber_) + ")" + " cfn_version/" +
                 (version.is_string() ? version.get<std::string>() : "") +
                 " cfn_platform/iOS brand/Apple manufacturer/Apple";
  }
  return userAgent_;
}

// A full address in the start page wins, then one in the folder name, then a bundled file. When
// the file is missing this also sets loadFromString_, which lets decideLoad pass one load it might
// otherwise refuse, such as the error text.
std::optional<std::string> CDVViewController::appUrl() {
  if (startPage_.find("://") != std::string::npos) return startPage_;
  if (wwwFolderName_.find("://") != std::string::npos) return wwwFolderName_ + "/" + startPage_;
  // The bundle is searched by file name alone. For "index.html?tab=2#top" the cut is at 10:
  // "index.html" is looked up and "?tab=2#top" is put back afterwards.
  const auto cut = startPage_.find_first_of("?#");
  const std::string page = startPage_.substr(0, cut);
  const std::string path = commandDelegate_->pathForResource(page);
  if (path.empty()) {
    loadFromString_ = true;
    return std::nullopt;
  }
  std::string url = "file://" + path;
  if (cut != std::string::npos) url += startPage_.substr(cut);  // query and fragment survive
  return url;
}

// Without a usable "ErrorUrl" setting the result is empty, and loadErrorPage then shows the error
// text itself. Unlike appUrl, this leaves loadFromString_ alone.
std::optional<std::string> CDVViewController::errorUrl() const {
  const Value page = settingForKey("ErrorUrl");
  if (!page.is_string() || page.get<std::string>().empty()) return std::nullopt;
  const std::string text = page.get<std::string>();
  if (text.find("://") != std::string::npos) return text;
  const std::string path = commandDelegate_->pathForResource(text);
  if (path.empty()) return std::nullopt;
  return "file://" + path;
}
