#include "app/web/VantrelPlugin.h"

namespace {
const bool pluginRegistered = (VantrelPlugin::registerPluginClass(), true);
}  // namespace

VantrelPlugin::VantrelPlugin(const std::shared_ptr<UIWebView>& webView) : BridgePlugin(webView) {}
VantrelPlugin::~VantrelPlugin() = default;

void VantrelPlugin::registerPluginClass() {
  BridgePlugin::registerClass(kClassName, [](const std::shared_ptr<UIWebView>& webView) {
    return std::make_shared<VantrelPlugin>(webView);
  });
}
