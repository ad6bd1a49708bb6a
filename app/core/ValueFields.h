#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "app/core/Utility.h"
#include "platform/foundation/ValueFwd.h"

// Reading the loosely typed records of the server's answers, as most screens do.
namespace ValueFields {

// The member under `key`; null when it is missing or the record is no object.
inline Value member(const Value& record, const char* key) {
  if (!record.is_object()) return Value();
  const auto it = record.find(key);
  return it == record.end() ? Value() : *it;
}

// The member under `key` as text (Utility::noneNullString); "" when it is missing.
inline std::string text(const Value& record, const char* key) { return Utility::noneNullString(member(record, key)); }

// A number whose whole part is 1: the answers' flags.
inline bool isOne(const Value& number) { return number.is_number() && std::trunc(number.get<double>()) == 1; }

}  // namespace ValueFields
