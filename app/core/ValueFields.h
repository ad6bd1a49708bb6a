#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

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

// A field the answer defines as a number (an upgrade's build): only a JSON number, as a whole number
// of type T; a text, even of digits, a boolean or a number out of range is missing: `fallback`.
template <class T>
T numberOnly(const Value& record, const char* key, T fallback) {
  const Value* found = findMember(record, key);
  return found && found->is_number() ? Values::wholeNumber<T>(*found).value_or(fallback) : fallback;
}

// Whether `text` is a server's address as the deployment writes its hosts: an optional "http://" or
// "https://", a host name (letters, digits and hyphens in dot-separated labels, the last not all
// digits), a dotted IPv4 address or a bracketed IPv6 one, an optional port and an optional path;
// nothing else (no user, query, fragment, space or control character).
bool isHostAddress(std::string_view text);

// A host field of an answer: its text when it is a host address (above), else "" as if missing.
inline std::string host(const Value& record, const char* key) {
  const Value* found = findMember(record, key);
  return found && found->is_string() && isHostAddress(found->get_ref<const std::string&>())
             ? found->get<std::string>()
             : std::string();
}

// An address an answer gives the user to open (a download page): its text when it is an http or
// https address with a host address as above, else "" as if missing.
std::string webAddress(const Value& record, const char* key);

// A number whose whole part is 1: the answers' flags.
inline bool isOne(const Value& number) { return number.is_number() && std::trunc(number.get<double>()) == 1; }

}  // namespace ValueFields
