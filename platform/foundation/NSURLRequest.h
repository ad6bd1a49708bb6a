#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/ValueFwd.h"

enum class NSURLRequestCachePolicy {
  UseProtocolCachePolicy,
  ReloadIgnoringLocalCacheData,
  ReturnCacheDataElseLoad,
  ReturnCacheDataDontLoad,
};

// A request: headers keep the order they were set in and go out in that order, with nothing added
// but what HTTP itself needs (Host, Content-Length) and the stored cookies.
struct NSURLRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  Data body;
  double timeoutInterval = 60.0;  // the platform's default request time-out; an idle time, not a total
  NSURLRequestCachePolicy cachePolicy = NSURLRequestCachePolicy::UseProtocolCachePolicy;
  // The most bytes the answer's body may have once decoded: past it the request fails with
  // NSURLErrorDataLengthExceedsMaximum, so a small compressed answer cannot inflate without bound.
  std::size_t maximumBodyLength = kDefaultMaximumBodyLength;
  static constexpr std::size_t kDefaultMaximumBodyLength = std::size_t{64} << 20;

  // Replaces a header of the same name (case-insensitive) in place, or appends it.
  void setValue(const std::string& value, const std::string& field);
  std::string valueForHTTPHeaderField(const std::string& field) const;
};
