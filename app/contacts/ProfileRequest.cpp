/*
 * Reads server answers in steps: the HTTP status decides whether there is an envelope at all,
 * "success" and "code" decide whether it reports success, and "message" gives the text to show. A
 * missing or malformed value becomes a null value, false or an empty string, so callers can chain
 * these functions without checks in between.
 */
#include "app/contacts/ProfileRequest.h"

#include <cmath>

#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/ValueFields.h"
#include "platform/foundation/NSUserDefaults.h"

namespace ProfileRequest {

namespace {
using ValueFields::isOne;
}  // namespace

Value envelopeOf(const WebService::Operation& operation, const Data& answer) {
  if (!operation || operation->statusCode() != 200) return Value();
  const std::string text(answer.begin(), answer.end());
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  return Utility::parseHttpResponse(text);
}

// The order matters: successIsOne also proves that the envelope is a dictionary before "code" is
// looked up in it.
bool succeeded(const Value& envelope) { return successIsOne(envelope) && isOne(envelope["code"]); }

bool successIsOne(const Value& envelope) { return envelope.is_object() && isOne(envelope.value("success", Value())); }

std::string message(const Value& envelope) {
  return envelope.is_object() ? Utility::noneNullString(envelope.value("message", Value())) : std::string();
}

std::string refusalMessage(const WebService::Operation& operation) {
  // For example, a 413 whose body has "success" 0 and a message returns that message.
  if (!operation || operation->statusCode() < 400) return {};
  const Value envelope = Utility::parseHttpResponse(operation->responseString());
  return successIsOne(envelope) ? std::string() : message(envelope);
}

std::string storedUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

std::string textOf(const Value& record, const char* key) {
  return record.is_object() ? Utility::noneNullString(record.value(key, Value())) : std::string();
}

}  // namespace ProfileRequest
