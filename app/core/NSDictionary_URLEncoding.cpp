/*
 * Turns dictionaries into query strings and XML, looks up single values, and strips nulls. Both
 * writers turn a plain value into text with Values::description and then escape it for their
 * format. XMLString and removeNullProperty call themselves for nested content, while the query
 * writer opens one level only. Input is never changed: each function gives back a new value.
 */
#include "app/core/NSDictionary_URLEncoding.h"

#include <nlohmann/json.hpp>

#include "app/core/NSString_Vantrel.h"
#include "platform/foundation/Value.h"

namespace {
std::string escaped(const Value& value) {
  return NSString_Vantrel::stringByEscapingForURLArgument(Values::description(value));
}
}  // namespace

namespace NSDictionary_URLEncoding {

std::string URLEncodedString(const Value& dictionary) {
  if (!dictionary.is_object()) return {};
  std::string query;
  auto add = [&query](const std::string& pair) {
    if (!query.empty()) query += '&';
    query += pair;
  };
  for (const auto& [key, value] : dictionary.items()) {
    // A key a holding {b: x} gives "a[b]=x", and a list c of x and y gives "c[]=x&c[]=y". An empty
    // dictionary or list adds no pair. Anything nested deeper is written as its description.
    if (value.is_object()) {
      for (const auto& [inner, innerValue] : value.items()) add(key + "[" + inner + "]=" + escaped(innerValue));
    } else if (value.is_array()) {
      for (const auto& element : value) add(key + "[]=" + escaped(element));
    } else {
      add(key + "=" + escaped(value));
    }
  }
  return query;
}

std::string XMLString(const Value& dictionary) {
  if (!dictionary.is_object()) return {};
  std::string xml;
  for (const auto& [key, value] : dictionary.items()) {
    const std::string tag = NSString_Vantrel::XMLEntityEncode(key);
    xml += "<" + tag + ">";
    if (value.is_object()) {
      xml += XMLString(value);
    } else if (value.is_array()) {
      // Dictionaries in a list share the one tag of their key: a list a of {b: 1} and {b: 2} gives
      // "<a><b>1</b><b>2</b></a>".
      for (const auto& element : value) {
        if (element.is_object()) xml += XMLString(element);
      }
    } else {
      xml += NSString_Vantrel::XMLEntityEncode(Values::description(value));
    }
    xml += "</" + tag + ">";
  }
  return xml;
}

Value objectFromKeyNotNull(const Value& dictionary, const std::string& key) {
  if (!dictionary.is_object()) return nullptr;
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? Value() : *it;
}

Value removeNullProperty(const Value& value) {
  if (value.is_object()) {
    Value cleaned = Value::object();
    for (const auto& [key, item] : value.items()) {
      if (!item.is_null()) cleaned[key] = removeNullProperty(item);
    }
    return cleaned;
  }
  if (value.is_array()) {
    Value cleaned = Value::array();
    for (const auto& item : value) {
      // Later elements move up, so positions change: [1, null, 2] becomes [1, 2]. A container left
      // with nothing stays as an empty one.
      if (!item.is_null()) cleaned.push_back(removeNullProperty(item));
    }
    return cleaned;
  }
  return value;
}

}  // namespace NSDictionary_URLEncoding
