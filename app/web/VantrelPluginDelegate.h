#pragma once

// What the web container offers the plug-in of the service "vantrelplugin": the handlers of the
// actions the plug-in hands over and the answers it relays. The operations come with the plug-in's
// action table.
class VantrelPluginDelegate {
 public:
  virtual ~VantrelPluginDelegate() = default;
};
