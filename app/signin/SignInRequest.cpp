/*
 * Builds the bodies of the sign-in requests, posts them and turns either outcome into one Answer.
 * A caller fills ordered entries, partly from storedValue, passes them through makeBody to post,
 * and reads the result with done, succeeded or message. A step of a running sign-in hands its
 * answer to endsSignIn as well, which closes that sign-in when the server has ended the session.
 */
#include "app/signin/SignInRequest.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/WebService.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSUserDefaults.h"

namespace SignInRequest {

Value makeBody(const Entries& entries) {
  Value body = Value::object();
  for (const auto& [key, value] : entries) {
    // Stops instead of skipping: entries a=1, b without a value and c=3 give a body with a alone.
    // The order of the entries therefore decides what is still sent.
    if (!value) break;
    body[key] = *value;
  }
  return body;
}

std::optional<Value> storedValue(const char* key) {
  const std::string text = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(key));
  if (text.empty()) return std::nullopt;
  return Value(text);
}

// The number 1, the number 1.0 and the text "1" pass. A boolean true is neither number nor text
// here and gives false.
bool isOne(const Value& value) {
  if (value.is_number_integer()) return value.get<long long>() == 1;
  if (value.is_number()) return value.get<double>() == 1.0;
  if (value.is_string()) return Utility::noneNullString(value) == "1";
  return false;
}

bool Answer::done() const { return ok() && isOne(envelope["success"]) && isOne(envelope["code"]); }

bool Answer::succeeded() const { return isOne(envelope["success"]); }

bool Answer::saysSessionEnded() const {
  return ok() && !succeeded() && message() == WebService::kSessionEndedText;
}

bool endsSignIn(const Answer& answer, std::uint64_t signIn) {
  // The id is compared so that a late answer to an abandoned sign-in can't end the one that
  // replaced it; 0 never matches.
  if (!answer.saysSessionEnded() || signIn == 0 || VTViewController_Login::unfinishedSignIn() != signIn) return false;
  if (auto app = AppDelegate::shared()) app->signInEndedByServer(answer.message());
  return true;
}

std::string Answer::message() const {
  // The check for an object comes first because value() throws on other JSON types, and the
  // envelope stays null after a failure.
  return envelope.is_object() ? Utility::noneNullString(envelope.value("message", Value())) : "";
}

void post(const std::string& url, const Value& body, std::function<void(const Answer&)> completion) {
  // Two callbacks need the one completion, so it is moved into shared ownership and not copied
  // into both.
  auto shared = std::make_shared<std::function<void(const Answer&)>>(std::move(completion));
  WebService::request_server(
      url, body, "text",
      [shared](const WebService::Operation& operation, const Data& bytes) {
        Answer answer;
        answer.answered = true;
        answer.status = operation ? operation->statusCode() : 0;
        answer.text.assign(bytes.begin(), bytes.end());
        ConsoleLog::write(ConsoleLog::maskSecrets(answer.text));
        answer.envelope = Utility::parseHttpResponse(answer.text);
        (*shared)(answer);
      },
      [shared](const WebService::Operation& operation, const NSError& error) {
        Answer answer;
        // A status outside 200-299 is an answer too, only not a successful one.
        answer.status = operation ? operation->statusCode() : 0;
        // Status 500 gives answered true with ok() false; without an operation or a status it is 0
        // and counts as no answer.
        answer.answered = answer.status != 0;
        answer.errorText = error.localizedDescription;
        ConsoleLog::write(error.localizedDescription);
        (*shared)(answer);
      });
}

}  // namespace SignInRequest
