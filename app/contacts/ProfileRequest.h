#pragma once

#include <string>

#include "app/core/WebService.h"
#include "platform/foundation/Value.h"

// The answer handling the profile, friends and recent-contacts screens share.
namespace ProfileRequest {

// The parsed envelope of an answer with HTTP status 200 (its text logged, secrets masked); null
// for any other status.
Value envelopeOf(const WebService::Operation& operation, const Data& answer);
// "success" and "code" both 1.
bool succeeded(const Value& envelope);
// The envelope's "success" is 1.
bool successIsOne(const Value& envelope);
// The envelope's "message" as text ("" when missing).
std::string message(const Value& envelope);
// The server's own words when it refused a request outright (an answer other than 200 that still
// carries its failure envelope, such as a body over its size limit); "" for anything else.
std::string refusalMessage(const WebService::Operation& operation);
// The stored id of the signed-in user ("" when none).
std::string storedUserId();
// The value of the dictionary's key as text ("" when missing or the value is not a dictionary).
std::string textOf(const Value& record, const char* key);

}  // namespace ProfileRequest
