// A page's command batch as the bridge reads it: JSON, an array of entries, each made a command.
#include "app/web/BridgeCommand.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto batch = Values::parseJSON(fuzz::text(data, size));
  if (!batch || !batch->is_array()) return 0;
  for (auto& entry : *batch) {
    const Value moved = std::move(entry);
    if (auto command = BridgeCommand::commandFromJson(moved)) {
      (void)command->argumentAtIndex(0);
      (void)command->argumentAtIndex(3, nullptr);
    }
  }
  return 0;
}
