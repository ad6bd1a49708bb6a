/*
 * Turns one JSON entry from the page into a command whose arguments are an array whatever the page
 * sent, so lookups need no type check.
 */
#include "app/web/BridgeCommand.h"

#include <nlohmann/json.hpp>

namespace {

std::optional<std::string> textOrNothing(const Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace

BridgeCommand::BridgeCommand() : arguments_(std::make_shared<const Value>(Value::array())) {}

// Copies of a command share one immutable argument array; anything but an array, such as 5,
// becomes an empty one.
BridgeCommand::BridgeCommand(std::optional<std::string> callbackId, std::optional<std::string> className,
                             std::optional<std::string> methodName, const Value& arguments)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)),
      arguments_(std::make_shared<const Value>(arguments.is_array() ? arguments : Value::array())) {}

std::optional<BridgeCommand> BridgeCommand::commandFromJson(const Value& entry) {
  // Elements after the fourth are ignored, and a non-text name still yields a command, with that
  // field absent.
  if (!entry.is_array() || entry.size() < 4) return std::nullopt;
  return BridgeCommand(textOrNothing(entry[0]), textOrNothing(entry[1]), textOrNothing(entry[2]), entry[3]);
}

Value BridgeCommand::argumentAtIndex(std::size_t index) const { return argumentAtIndex(index, Value()); }

Value BridgeCommand::argumentAtIndex(std::size_t index, const Value& defaultValue) const {
  if (index >= arguments_->size()) return defaultValue;
  const Value& value = (*arguments_)[index];
  // Only null is replaced: false, 0 and "" are returned as given.
  return value.is_null() ? defaultValue : value;
}
