/*
 * Keeps a process-wide table of plug-in factories by class name, and gives each plug-in a map from
 * action names to the functions that run them.
 */
#include "app/web/BridgePlugin.h"

#include <mutex>

#include "app/web/BridgeCommand.h"

namespace {

struct Classes {
  std::mutex mutex;
  std::map<std::string, BridgePlugin::Factory> factories;
};

Classes& classes() {
  // Built on first use, so registrations made during static initialization find it ready.
  static Classes c;
  return c;
}

}  // namespace

void BridgePlugin::registerClass(const std::string& className, Factory factory) {
  auto& c = classes();
  std::lock_guard lock(c.mutex);
  // Registering a name again replaces its factory.
  c.factories[className] = std::move(factory);
}

std::shared_ptr<BridgePlugin> BridgePlugin::createWithClassName(const std::string& className,
                                                                const std::shared_ptr<UIWebView>& webView) {
  // Copied out so that it runs unlocked: a factory that registers or creates another class would
  // otherwise lock the non-recursive mutex twice.
  Factory factory;
  {
    auto& c = classes();
    std::lock_guard lock(c.mutex);
    auto it = c.factories.find(className);
    if (it == c.factories.end()) return nullptr;
    factory = it->second;
  }
  return factory(webView);
}

BridgePlugin::BridgePlugin(const std::shared_ptr<UIWebView>& webView) : webView_(webView) {}
BridgePlugin::~BridgePlugin() = default;

void BridgePlugin::dispose() {
  webView_.reset();
  viewController_.reset();
  commandDelegate_.reset();
}

bool BridgePlugin::hasAction(const std::string& action) const { return actions_.count(action) > 0; }

bool BridgePlugin::execute(const std::string& action, const BridgeCommand& command) {
  auto it = actions_.find(action);
  if (it == actions_.end()) return false;
  it->second(command);
  return true;
}
