/*
 * Sets and looks up a request's headers in its ordered list of name and value pairs.
 */
#include "platform/foundation/NSURLRequest.h"

#include "platform/foundation/HTTPHeaderFields.h"

// The first spelling of a name stays: setting "accept" after "Accept" changes only the value.
void NSURLRequest::setValue(const std::string& value, const std::string& field) {
  for (auto& entry : headers) {
    if (HTTPHeaderFields::equalsIgnoringCase(entry.first, field)) {
      entry.second = value;
      return;
    }
  }
  headers.emplace_back(field, value);
}

std::string NSURLRequest::valueForHTTPHeaderField(const std::string& field) const {
  return HTTPHeaderFields::value(headers, field);
}
