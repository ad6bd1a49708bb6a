#pragma once

#include <httplib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ChengfanPaths.h"
#include "server/Wire.h"

// Speaks to the server over real HTTP the way the client does, with the secrets of the checkout's
// deployment file; a test can spoil any part of a request.
class ServerClient {
 public:
  explicit ServerClient(int port) : http_("127.0.0.1", port) {
    std::ifstream in(std::string(CHENGFAN_RESOURCES_DIR) + "/deployment.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto server = cfserver::Json::parse(text.str())["server"];
    secrets_ = {server["app_key_text"], server["hmac_key"], server["client_id"], server["stamp"]};
  }

  struct Answer {
    int status = 0;
    cfserver::Json envelope;  // null when the body is not JSON
    std::string serverTiming;
    int code() const { return envelope.is_object() && envelope["data"].is_object() ? envelope["data"].value("code", 0) : 0; }
    bool success() const { return envelope.is_object() && envelope.value("success", 0) == 1; }
    const cfserver::Json& data() const { return envelope.at("data"); }
  };

  Answer raw(const std::string& action, const std::string& body, const std::string& token) {
    const std::string target =
        "/api/bmr/" + action + (action.find('?') == std::string::npos ? "?" : "&") + "access_token=" + token;
    auto result = body.empty() ? http_.Get(target) : http_.Post(target, body, "application/text;charset=utf-8");
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.envelope = cfserver::Json::parse(result->body, nullptr, false);
    if (answer.envelope.is_discarded()) answer.envelope = nullptr;
    answer.serverTiming = result->get_header_value("Server-Timing");
    return answer;
  }

  Answer post(const std::string& action, const cfserver::Json& body) {
    return raw(action, cipherText(body), token());
  }

  std::string cipherText(const cfserver::Json& body) const { return cfserver::encipher(body.dump(), secrets_.appKeyText); }
  std::string token() const { return cfserver::expectedAccessToken(secrets_); }
  const cfserver::SharedSecrets& secrets() const { return secrets_; }

 private:
  httplib::Client http_;
  cfserver::SharedSecrets secrets_;
};
