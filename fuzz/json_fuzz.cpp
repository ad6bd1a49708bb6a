// JSON of pages and server answers: the shared reader, the writer and the answer envelope.
#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  if (auto value = Values::parseJSON(input)) {
    (void)Values::nestingDepth(*value);
    // What was read and written reads again.
    if (auto written = Values::jsonText(*value, size % 2 == 0)) {
      if (!Values::parseJSON(*written)) __builtin_trap();
    }
  }
  const Value envelope = Utility::parseHttpResponse(input);
  if (!envelope.is_object() || envelope.size() != 4) __builtin_trap();
  (void)ConsoleLog::maskSecrets(input);
  return 0;
}
