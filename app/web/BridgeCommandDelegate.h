#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class BridgeCommandQueue;
class BridgePlugin;
class BridgeResult;
class CDVViewController;

// What plug-ins use of their container: answers to the page (from any thread), scripts in the page,
// background work and the other plug-ins.
class BridgeCommandDelegate final : public std::enable_shared_from_this<BridgeCommandDelegate> {
 public:
  BridgeCommandDelegate(CDVViewController* viewController, std::weak_ptr<BridgeCommandQueue> queue);

  void dispose();

  // Calls the page's callback; safe from any thread. "INVALID" is dropped silently, an absent or
  // malformed id with a console line.
  void sendPluginResult(const BridgeResult& result, const std::optional<std::string>& callbackId);
  // Runs `script` in the page through the page library, so commands it queues are fetched. Scheduled
  // on the main loop unless `scheduledOnRunLoop` is false (and the caller is on the main thread).
  void evalJs(const std::string& script, bool scheduledOnRunLoop = true);
  void runInBackground(std::function<void()> work);
  std::shared_ptr<BridgePlugin> getCommandInstance(const std::string& service);
  // The bundle path of a page of the "www" folder ("" when missing).
  std::string pathForResource(const std::string& resourcePath) const;

  static bool isValidCallbackId(const std::string& callbackId);

 private:
  // Sends `js` to the page now; the commands its value returns are enqueued and executed when it comes.
  void evalJsNow(const std::string& js);
  void evalJsHelper(const std::string& js);

  CDVViewController* viewController_;
  std::weak_ptr<BridgeCommandQueue> queue_;
};
