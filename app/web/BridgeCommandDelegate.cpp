#include "app/web/BridgeCommandDelegate.h"


#include "app/core/ConsoleLog.h"
#include "app/web/BridgeCommandQueue.h"
#include "app/web/BridgePlugin.h"
#include "app/web/BridgeResult.h"
#include "app/web/BridgeScripts.h"
#include "app/web/CDVViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UIWebView.h"

BridgeCommandDelegate::BridgeCommandDelegate(CDVViewController* viewController, std::weak_ptr<BridgeCommandQueue> queue)
    : viewController_(viewController), queue_(std::move(queue)) {}

void BridgeCommandDelegate::dispose() { viewController_ = nullptr; }

bool BridgeCommandDelegate::isValidCallbackId(const std::string& callbackId) {
  if (callbackId.empty() || callbackId.size() > 100) return false;
  for (unsigned char c : callbackId) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void BridgeCommandDelegate::sendPluginResult(const BridgeResult& result, const std::optional<std::string>& callbackId) {
  if (callbackId && *callbackId == "INVALID") return;
  // The id goes into the script as it is, so only the safe alphabet passes.
  if (!callbackId || !isValidCallbackId(*callbackId)) {
    ConsoleLog::write("bridge: dropping a result for the invalid callback id '" +
                      (callbackId ? *callbackId : std::string("(none)")) + "'");
    return;
  }
  evalJsHelper(BridgeScripts::callback(*callbackId, static_cast<int>(result.status()), result.argumentsAsJSON(),
                                       result.keepCallback()));
}

void BridgeCommandDelegate::evalJs(const std::string& script, bool scheduledOnRunLoop) {
  const std::string js = BridgeScripts::evaluateAndFetch(script);
  if (!scheduledOnRunLoop && RunLoop::isMainThread()) {
    evalJsNow(js);
  } else {
    evalJsHelper(js);
  }
}

void BridgeCommandDelegate::evalJsHelper(const std::string& js) {
  // Only an answer given while commands run on the main thread goes in at once; everything else waits
  // for the loop, so the sender never waits for the page. A page that waits for a navigation decision
  // could answer no script: an answer given then waits too.
  if (!RunLoop::isMainThread() || !viewController_ || !viewController_->commandQueue() ||
      !viewController_->commandQueue()->currentlyExecuting() || !viewController_->webView() ||
      viewController_->webView()->waitsForDecision()) {
    std::weak_ptr<BridgeCommandDelegate> weakSelf = weak_from_this();
    RunLoop::post([weakSelf, js] {
      if (auto self = weakSelf.lock()) self->evalJsNow(js);
    });
  } else {
    evalJsNow(js);
  }
}

void BridgeCommandDelegate::evalJsNow(const std::string& js) {
  if (!viewController_) return;
  auto webView = viewController_->webView();
  if (!webView || !queue_.lock()) return;
  // Sent without waiting for the page's value: the page runs the script before any later one, and the
  // loop goes on meanwhile, so a page that calls again as its callback ends has that call answered as
  // soon as its signal arrives (the value follows the page's microtasks, a one-way trip after it).
  webView->evaluateJavaScript(js, [weakQueue = queue_](const std::string& commands) {
    auto queue = weakQueue.lock();
    if (!queue || commands.empty()) return;
    queue->enqueueCommandBatch(commands);
    queue->executePending();
  });
}

void BridgeCommandDelegate::runInBackground(std::function<void()> work) { DispatchQueue::global().async(std::move(work)); }

std::shared_ptr<BridgePlugin> BridgeCommandDelegate::getCommandInstance(const std::string& service) {
  return viewController_ ? viewController_->getCommandInstance(service) : nullptr;
}

std::string BridgeCommandDelegate::pathForResource(const std::string& resourcePath) const {
  if (!viewController_ || resourcePath.find("..") != std::string::npos) return "";
  std::string folder = viewController_->wwwFolderName();
  std::string file = resourcePath;
  if (const auto slash = resourcePath.rfind('/'); slash != std::string::npos) {
    folder += "/" + resourcePath.substr(0, slash);
    file = resourcePath.substr(slash + 1);
  }
  std::string type;
  if (const auto dot = file.rfind('.'); dot != std::string::npos && dot > 0) {
    type = file.substr(dot + 1);
    file = file.substr(0, dot);
  }
  return NSBundle::mainBundle().pathForResource(file, type, folder);
}
