#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// XML property lists and values. dict, array, string, integer, real, true and false map to the
// matching value kinds; data maps to bytes (binary values) and back. A date is read as its ISO 8601
// text ("2026-01-15T08:00:00Z") and, since values have no date kind, written back as a string.
// Null has no property-list form: a value holding it cannot be written. Nothing throws.
class NSPropertyListSerialization final {
 public:
  // Nothing when the bytes are not a well-formed XML property list.
  static std::optional<Value> propertyListWithData(const Data& data);
  // The XML document; nothing when the value holds null.
  static std::optional<Data> dataWithPropertyList(const Value& plist);

  static std::optional<Value> propertyListWithContentsOfFile(const std::string& path);
  // Written atomically; false when the value cannot be written or the file cannot.
  static bool writePropertyList(const Value& plist, const std::string& path);
};
