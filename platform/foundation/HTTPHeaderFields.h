#pragma once

#include <string>
#include <utility>
#include <vector>

// Header-field helpers shared by requests, answers, cookies and the cache.
namespace HTTPHeaderFields {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool equalsIgnoringCase(const std::string& a, const std::string& b);
std::string lowercase(std::string text);
std::string trim(const std::string& text);
// Every value of `field`, joined by ", "; "" when absent.
std::string value(const Fields& fields, const std::string& field);
bool contains(const Fields& fields, const std::string& field);
// A name that is an HTTP token and a value without CR, LF or NUL: safe to put on the wire.
bool isValidField(const std::string& name, const std::string& value);

}  // namespace HTTPHeaderFields
