#pragma once

#include <string>
#include <utility>
#include <vector>

struct NSHTTPURLResponse {
  std::string url;  // after redirects
  long statusCode = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received

  // Case-insensitive; a header received more than once gives its values joined by ", ".
  std::string valueForHTTPHeaderField(const std::string& field) const;
  // The charset named by Content-Type, lower-case; "" when none.
  std::string textEncodingName() const;
};
