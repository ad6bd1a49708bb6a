#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

// Dictionaries as query and XML texts, and null removal: the category NSDictionary(URLEncoding).
namespace NSDictionary_URLEncoding {

// "key=value" pairs joined by "&"; dictionaries as "key[inner]=value", arrays as "key[]=value";
// values escaped, keys as they are.
std::string URLEncodedString(const Value& dictionary);
// "<key>value</key>" for each key, nested dictionaries inside, escaped as XML; no root element.
std::string XMLString(const Value& dictionary);
// The value, or null (also for the null object and for anything but a dictionary).
Value objectFromKeyNotNull(const Value& dictionary, const std::string& key);
// A copy without null values in dictionaries and arrays, at every depth.
Value removeNullProperty(const Value& value);

}  // namespace NSDictionary_URLEncoding
