// The container as its plug-in's delegate: the route of the handlers' answers.
#include <nlohmann/json.hpp>

#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"

// Handlers' results leave here through the command delegate, addressed by the callback id of the
// command they answer; while there is no delegate, a result is dropped.
void MainViewController::sendPluginResult(const BridgeCommand& command, const BridgeResult& result) {
  if (auto answers = commandDelegate()) answers->sendPluginResult(result, command.callbackId());
}

void MainViewController::sendParamErrorToCordova(const std::optional<BridgeCommand>& command) {
  // Without a command there is no callback to answer.
  if (!command) return;
  sendPluginResult(*command, BridgeResult::resultWithStatus(BridgeCommandStatus::Error,
                                                            {{"code", -1}, {"message", "参数错误"}}));
}
