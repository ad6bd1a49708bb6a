#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// One call of a page through the bridge: [callbackId, service, action, [arguments...]].
class BridgeCommand final {
 public:
  BridgeCommand();
  BridgeCommand(std::optional<std::string> callbackId, std::optional<std::string> className,
                std::optional<std::string> methodName, const Value& arguments);

  // Nothing when the entry is not an array of at least four elements.
  static std::optional<BridgeCommand> commandFromJson(const Value& entry);

  // Absent for a JSON null (the page wants no answer).
  const std::optional<std::string>& callbackId() const { return callbackId_; }
  // The service and the action; absent when the page gave no text.
  const std::optional<std::string>& className() const { return className_; }
  const std::optional<std::string>& methodName() const { return methodName_; }
  const Value& arguments() const { return *arguments_; }

  // Null past the end of the arguments or for a JSON null; the default then, when one is given.
  Value argumentAtIndex(std::size_t index) const;
  Value argumentAtIndex(std::size_t index, const Value& defaultValue) const;

 private:
  std::optional<std::string> callbackId_;
  std::optional<std::string> className_;
  std::optional<std::string> methodName_;
  std::shared_ptr<const Value> arguments_;
};
