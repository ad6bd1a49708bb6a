// CBOR of files on disk: archives (".fast", user defaults) and URL-cache entries.
#include "fuzz/FuzzInput.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto value = Values::parseCBOR(data, data + size)) {
    (void)Values::jsonText(*value);
    // What was read is written and reads again (NaN aside, so no comparison).
    const Data archived = FastCoder::dataWithRootObject(*value);
    if (archived.empty() || !FastCoder::objectWithData(archived)) __builtin_trap();
  }
  (void)FastCoder::objectWithData(fuzz::bytes(data, size));
  return 0;
}
