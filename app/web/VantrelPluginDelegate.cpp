/*
 * Wraps a fixed message or a relayed dictionary in a bridge result, which the container's
 * sendPluginResult delivers.
 */
#include "app/web/VantrelPluginDelegate.h"

#include <nlohmann/json.hpp>

#include "app/web/BridgeCommand.h"
#include "app/web/BridgeResult.h"

Value VantrelPluginDelegate::notAvailableMessage() {
  return {{"code", kNotAvailableCode}, {"message", kNotAvailableMessage}};
}

void VantrelPluginDelegate::answerNotAvailable(const BridgeCommand& command) {
  sendPluginResult(command, BridgeResult::resultWithStatus(BridgeCommandStatus::Error, notAvailableMessage()));
}

// The cast checks nothing, so `status` must be the integer of a BridgeCommandStatus, as scan
// passes it.
void VantrelPluginDelegate::relay(const BridgeCommand& command, const Value& dic, int status) {
  sendPluginResult(command, BridgeResult::resultWithStatus(static_cast<BridgeCommandStatus>(status), dic));
}
