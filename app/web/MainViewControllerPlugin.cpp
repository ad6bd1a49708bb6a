// The container as its plug-in's delegate: the route of the handlers' answers.
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"

void MainViewController::sendPluginResult(const BridgeCommand& command, const BridgeResult& result) {
  if (auto answers = commandDelegate()) answers->sendPluginResult(result, command.callbackId());
}
