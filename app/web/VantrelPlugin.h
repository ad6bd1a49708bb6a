#pragma once

#include <memory>

#include "app/web/BridgePlugin.h"

class VantrelPluginDelegate;

// The plug-in of the service "vantrelplugin", one per container, through which light-app pages reach
// the native actions. The container makes itself the delegate as soon as its view has loaded, so
// every action the plug-in hands over reaches that container and no other.
class VantrelPlugin final : public BridgePlugin {
 public:
  static constexpr const char* kClassName = "VantrelPlugin";

  explicit VantrelPlugin(const std::shared_ptr<UIWebView>& webView);
  // Out of line, so that the container's use of the class links this file and its registration.
  ~VantrelPlugin() override;

  std::shared_ptr<VantrelPluginDelegate> delegate_plugin() const { return delegate_plugin_.lock(); }
  void setDelegate_plugin(std::weak_ptr<VantrelPluginDelegate> delegate) { delegate_plugin_ = std::move(delegate); }

  // Makes the class known to the containers under kClassName, as the configuration file maps it.
  static void registerPluginClass();

 private:
  std::weak_ptr<VantrelPluginDelegate> delegate_plugin_;
};
