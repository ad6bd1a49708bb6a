/*
 * Holds one finished exchange and turns its answer bytes into UTF-8 text on request, falling back
 * to the raw bytes when ICU cannot convert them.
 */
#include "app/core/HTTPRequestOperation.h"

#include <unicode/ucnv.h>

#include <utility>

HTTPRequestOperation::HTTPRequestOperation(NSURLRequest request, NSHTTPURLResponse response, Data responseData)
    : request_(std::move(request)), response_(std::move(response)), responseData_(std::move(responseData)) {}

std::string HTTPRequestOperation::responseString() const {
  const std::string bytes(responseData_.begin(), responseData_.end());
  const std::string charset = response_.textEncodingName();
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || bytes.empty()) return bytes;
  UErrorCode status = U_ZERO_ERROR;
  // With no buffer this call only measures; the overflow status is then the expected outcome, not
  // a failure.
  const int32_t needed = ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return bytes;
  // One extra byte leaves room for ICU's terminator. A two-byte GBK character that becomes three
  // UTF-8 bytes gives needed 3, a buffer of 4 and a final size of 3.
  std::string text(static_cast<std::size_t>(needed) + 1, '\0');
  status = U_ZERO_ERROR;
  const int32_t written = ucnv_convert("UTF-8", charset.c_str(), text.data(), static_cast<int32_t>(text.size()),
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return bytes;
  text.resize(static_cast<std::size_t>(written));
  return text;
}
