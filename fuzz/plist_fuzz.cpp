// XML property lists read from files.
#include "fuzz/FuzzInput.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/Value.h"

// Parses the bytes as a property list and, if that can be written back, parses the written form
// too, without comparing the two values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto plist = NSPropertyListSerialization::propertyListWithData(fuzz::bytes(data, size))) {
    if (auto written = NSPropertyListSerialization::dataWithPropertyList(*plist)) {
      (void)NSPropertyListSerialization::propertyListWithData(*written);
    }
  }
  return 0;
}
