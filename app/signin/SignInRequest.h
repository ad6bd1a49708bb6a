#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

struct NSError;

// The requests of the code, phone and password screens: a body built in order, and one answer for
// success and failure alike. Main thread.
namespace SignInRequest {

// Ordered body entries; an entry without a value is a value the device should have and has not.
using Entries = std::vector<std::pair<std::string, std::optional<Value>>>;

// The body up to its first entry without a value: that entry and all after it are left out, and
// the server's answer tells the user what is wrong.
Value makeBody(const Entries& entries);

// A stored text (a number gives its text); nullopt when it is missing or empty.
std::optional<Value> storedValue(const char* key);

struct Answer {
  bool answered = false;  // false: no answer came (the transport failed); any HTTP status is one
  long status = 0;
  std::string text;
  Value envelope;         // Utility::parseHttpResponse of the text
  std::string errorText;  // the transport error's description
  bool ok() const { return answered && status == 200; }
  // success 1 and code 1, both read as integers.
  bool done() const;
  bool succeeded() const;  // success 1
  // The server's refusal of the request for its session (WebService::kSessionEndedText).
  bool saysSessionEnded() const;
  std::string message() const;
};

// POSTs the body through the server road (post type "text") and calls back on the main queue; the
// raw answer goes to the console log with its secrets masked.
void post(const std::string& url, const Value& body, std::function<void(const Answer&)> completion);

// An envelope value read as the integer 1 (a number or its text).
bool isOne(const Value& value);

// A step of the sign-in `signIn` (VTViewController_Login::unfinishedSignIn) was refused for its
// session: the sign-in ends, its screens with it (true). False when it was no such refusal, or the
// sign-in is no longer the one under way.
bool endsSignIn(const Answer& answer, std::uint64_t signIn);

}  // namespace SignInRequest
