/*
 * Turns loosely typed server text into values the rest of the program can rely on.
 * parseHttpResponse reduces an answer to an envelope with fixed keys, using the converters further
 * down to accept numbers, booleans and text alike. imUserRecordsOf then picks the requested user
 * records out of such an envelope. The remaining methods convert to and from JSON and compare
 * contacts, and bad input yields a default, empty text or no value.
 */
#include <cctype>
#include <climits>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "platform/foundation/Value.h"

namespace {

// NSString intValue: white space, one sign, digits up to the first other character, clamped.
long long intValueOfText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // Reads " -12abc" as -12, and text without leading digits as 0.
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops long input before the sum can overflow. The bound is one above INT_MAX so that
    // "-2147483648" is still read in full, while "99999999999" breaks off and is clamped to
    // INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return value;
}

// Skips white space, one sign and leading zeros, then lets a single character decide. "007" and
// "true" are true; "000", "no" and "0.5" are false, the last because the point follows the zero.
bool boolValueOfText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

// The result holds success, code, data and message whatever the input, so callers can index it
// without checking. Text that is not a JSON object gives success 0, code 0, an empty data object
// and an empty message.
Value Utility::parseHttpResponse(const std::string& answer) {
  Value envelope = Value::object();
  Value root = idWithJsonString(answer).value_or(Value::object());
  if (!root.is_object()) root = Value::object();

  auto field = [&root](const char* key) { return root.contains(key) ? root[key] : Value(); };
  // Converts first, so 1, true and "1" from the server all count as success.
  const Value success = numberWithObject(field("success"), 0);
  Value code = 0;
  Value data = Value::object();
  std::string message;
  if (std::trunc(success.get<double>()) == 1.0) {
    // Moved, not copied: an answer's data may be thousands of records.
    const auto answerData = root.find("data");
    // Data that is not an object is dropped and the empty object stays, which makes the code 0.
    if (answerData != root.end() && answerData->is_object()) data = std::move(*answerData);
    // Code and message of a successful answer are read from inside "data", not from the top level.
    code = numberWithObject(data.contains("code") ? data["code"] : Value(), 0);
    message = noneNullString(data.contains("message") ? data["message"] : Value());
  } else {
    // A failure carries the server's error text in "data"; anything else there says nothing.
    message = noneNullString(field("data"));
  }
  // Keeps the converted number as it came, so a reader that compares it with 1 should truncate in
  // the same way.
  envelope["success"] = success;
  envelope["code"] = code;
  envelope["data"] = std::move(data);
  envelope["message"] = message;
  return envelope;
}

// Returns an empty array for any envelope that is not accepted or has no list. The records come
// out under the key names the user cache uses, for example im_user_id as imUserId.
Value Utility::imUserRecordsOf(const Value& envelope, const Value& askedIds) {
  Value records = Value::array();
  auto one = [&envelope](const char* key) {
    const auto found = envelope.find(key);
    return found != envelope.end() && found->is_number() && std::trunc(found->get<double>()) == 1;
  };
  if (!one("success") || !one("code")) return records;
  const auto data = envelope.find("data");
  if (data == envelope.end() || !data->is_object()) return records;
  const auto found = data->find("im_user_info");
  if (found == data->end() || !found->is_array()) return records;
  // Only the ids asked, each once: an answer that carries others (another user's record under a
  // new name, or a hundred thousand of them) must not reach the cache.
  std::unordered_set<std::string> asked;
  if (askedIds.is_array()) {
    for (const Value& id : askedIds) asked.insert(noneNullString(id));
  }
  for (const auto& item : *found) {
    if (!item.is_object()) continue;
    auto field = [&item](const char* key) { return noneNullString(item.value(key, Value())); };
    // Erasing does two jobs: it returns 0 for an id that was not asked for, and it makes a second
    // record with the same id fail too, so the first one wins.
    if (asked.erase(field("im_user_id")) == 0) continue;
    records.push_back({{"name", field("name")},
                       {"avatar", field("avatar")},
                       {"imUserId", field("im_user_id")},
                       {"userId", field("user_id")},
                       {"bmrUserId", field("bmr_user_id")}});
  }
  return records;
}

// Null, arrays and objects become empty text, which lets callers test for a missing value with
// empty().
std::string Utility::noneNullString(const Value& object) {
  if (object.is_string()) return object.get<std::string>();
  if (object.is_number() || object.is_boolean()) return Values::description(object);
  return {};
}

// The default applies only to null, arrays and objects. Text that holds no number gives 0, not the
// default.
Value Utility::numberWithObject(const Value& object, const Value& defaultValue) {
  if (object.is_number()) return object;
  if (object.is_boolean()) return object.get<bool>() ? 1 : 0;
  if (object.is_string()) return intValueOfText(object.get<std::string>());
  return defaultValue;
}

// As with numberWithObject, unrecognised text gives false and not the default.
bool Utility::boolWithObject(const Value& object, bool defaultValue) {
  if (object.is_boolean()) return object.get<bool>();
  if (object.is_number()) return object.get<double>() != 0;
  if (object.is_string()) return boolValueOfText(object.get<std::string>());
  return defaultValue;
}

// Null gives empty text, whereas no value means the object could not be written. Only objects and
// arrays are accepted at the top level.
std::optional<std::string> Utility::idToJsonString(const Value& object) {
  if (object.is_null()) return std::string();
  if (!object.is_object() && !object.is_array()) {
    ConsoleLog::write("Got an error: invalid top-level type in JSON write");
    return std::nullopt;
  }
  auto text = Values::jsonText(object, true);
  if (!text) ConsoleLog::write("Got an error: the value holds bytes or a number JSON cannot carry");
  return text;
}

std::optional<Value> Utility::idWithJsonString(const std::string& text) {
  auto parsed = Values::parseJSON(text);
  // A bare number or string is valid JSON but is refused here, so callers can count on a
  // container.
  if (parsed && (parsed->is_object() || parsed->is_array())) return parsed;
  // The parser's own message quotes the text, which may hold secrets: say only what went wrong.
  ConsoleLog::write(parsed ? "json解析失败：not a dictionary or array" : "json解析失败：not JSON text");
  return std::nullopt;
}

bool Utility::isNumber(const std::string& text) {
  // Looks for the first character that is neither a digit nor a line feed. Signs and decimal
  // points fail, while empty text passes.
  return text.find_first_not_of("0123456789\n") == std::string::npos;
}

// Compares users by id alone; names and other fields play no part.
bool Utility::myContainsContact(const Value& list, const Value& contact) {
  if (!list.is_array() || !contact.is_object()) return false;
  auto identity = [](const Value& record) {
    if (!record.is_object()) return std::string();
    std::string id = noneNullString(record.contains("bmr_user_id") ? record["bmr_user_id"] : Value());
    // Records come with either spelling of the key. The second is tried only when the first is
    // absent or empty.
    if (id.empty()) id = noneNullString(record.contains("bmrUserId") ? record["bmrUserId"] : Value());
    return id;
  };
  const std::string wanted = identity(contact);
  for (const auto& element : list) {
    if (element.is_object() && identity(element) == wanted) return true;
  }
  return false;
}
