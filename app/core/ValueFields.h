#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>

#include "app/core/Utility.h"
#include "platform/foundation/Value.h"

// Reading the loosely typed records of the server's answers, as most screens do.
namespace ValueFields {

// The member under `key`, in place; null when it is missing or the record is no object. Lists read
// a few members of every row at every refresh, so the readers below copy nothing but their result.
inline const Value* findMember(const Value& record, const char* key) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// The member under `key`; null when it is missing or the record is no object.
inline Value member(const Value& record, const char* key) {
  const Value* found = findMember(record, key);
  return found ? *found : Value();
}

// The member under `key` as text (Utility::noneNullString); "" when it is missing.
inline std::string text(const Value& record, const char* key) {
  const Value* found = findMember(record, key);
  return found ? Utility::noneNullString(*found) : std::string();
}

// A number of an answer, push or file (a number, a boolean or a numeric text, as
// Utility::numberWithObject reads them) as a whole number of type T; `fallback` when it is missing
// or out of T's range (Values::wholeNumber).
template <class T>
T wholeNumber(const Value& number, T fallback) {
  return Values::wholeNumber<T>(Utility::numberWithObject(number, Value())).value_or(fallback);
}
template <class T>
T wholeNumber(const Value& record, const char* key, T fallback) {
  const Value* found = findMember(record, key);
  return found ? wholeNumber<T>(*found, fallback) : fallback;
}

// A number a page passes (as above): `missing` when there is none; nothing when it is out of T's
// range, which the caller answers with the parameter error.
template <class T>
std::optional<T> pageNumber(const Value& number, T missing) {
  const Value read = Utility::numberWithObject(number, Value());
  if (read.is_null()) return missing;
  return Values::wholeNumber<T>(read);
}

// A number whose whole part is 1: the answers' flags.
inline bool isOne(const Value& number) { return number.is_number() && std::trunc(number.get<double>()) == 1; }

}  // namespace ValueFields
