// The container's side of the uploads: the page's answers go through its command delegate.
#include <nlohmann/json.hpp>

#include "app/core/UploadImageJobs.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"

AliyunOssMng::ResultSink MainViewController::uploadResultSink(const std::optional<BridgeCommand>& command) const {
  if (!command) return nullptr;
  // Weak: an upload that outlives its screen answers nobody.
  std::weak_ptr<BridgeCommandDelegate> delegate = commandDelegate();
  return [delegate, callbackId = command->callbackId()](int status, const Value& message, bool keepCallback) {
    auto answers = delegate.lock();
    if (!answers) return;
    BridgeResult result = BridgeResult::resultWithStatus(static_cast<BridgeCommandStatus>(status), message);
    result.setKeepCallback(keepCallback);
    answers->sendPluginResult(result, callbackId);
  };
}

bool MainViewController::uploadImageToAliOSSV2(const Value& job, const std::optional<BridgeCommand>& command) const {
  return UploadImageJobs::uploadImageToAliOSSV2(job, uploadResultSink(command));
}
