#pragma once

#include <string>

#include "platform/foundation/NSURLSession.h"

// One finished request to the app server as the completion blocks see it: the request sent, the
// HTTP response (empty after a transport failure) and the answer bytes.
class HTTPRequestOperation final {
 public:
  HTTPRequestOperation(NSURLRequest request, NSHTTPURLResponse response, Data responseData);

  const NSURLRequest& request() const { return request_; }
  const NSHTTPURLResponse& response() const { return response_; }
  long statusCode() const { return response_.statusCode; }
  const Data& responseData() const { return responseData_; }
  // The answer as text: UTF-8 unless the answer names another character set.
  std::string responseString() const;

 private:
  NSURLRequest request_;
  NSHTTPURLResponse response_;
  Data responseData_;
};
