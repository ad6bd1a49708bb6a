#pragma once

#include <httplib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ChengfanPaths.h"
#include "tests/server/RawConnection.h"
#include "server/Wire.h"

// Speaks to the server over real HTTP the way the client does, with the secrets of the checkout's
// deployment file; a test can spoil any part of a request. It keeps the session cookie of every user
// it signed in, as that user's own device would, and sends the one of the user a body names (else
// the last one signed in). Like the client's keychain it keeps the device key a whole sign-in gave,
// one for each device id, and sends it with every sign-in and code request of that device whose
// body has none.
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
    std::string setCookie;
    int code() const { return envelope.is_object() && envelope["data"].is_object() ? envelope["data"].value("code", 0) : 0; }
    bool success() const { return envelope.is_object() && envelope.value("success", 0) == 1; }
    const cfserver::Json& data() const { return envelope.at("data"); }
  };

  Answer raw(const std::string& action, const std::string& body, const std::string& token) {
    return send(action, body, token, sessionFor(nullptr));
  }

  Answer post(const std::string& action, const cfserver::Json& body) {
    const cfserver::Json sent = withDeviceKey(action, body);
    return keepDeviceKey(sent, send(action, cipherText(sent), token(), sessionFor(&body)));
  }
  // With the given session token ("" for none), whatever the body names.
  Answer postWithSession(const std::string& session, const std::string& action, const cfserver::Json& body) {
    const cfserver::Json sent = withDeviceKey(action, body);
    return keepDeviceKey(sent, send(action, cipherText(sent), token(), session));
  }
  // The key this client holds for a device; "" when none.
  std::string deviceKey(const std::string& deviceId) const {
    const auto it = deviceKeys_.find(deviceId);
    return it == deviceKeys_.end() ? std::string() : it->second;
  }
  // The session token this client holds for a user; "" when it signed none in.
  std::string session(const std::string& bmrUserId) const {
    const auto it = sessions_.find(bmrUserId);
    return it == sessions_.end() ? std::string() : it->second;
  }
  // Signs the demo user in by enterprise account; the answer keeps the session.
  Answer signInDemo(const std::string& password, const std::string& device = "device-1") {
    return post("login", {{"login_type", "2"}, {"user_code", "demo"}, {"password", password}, {"tenant_code", "cfdemo"},
                          {"device_id", device}, {"device_name", "桌面"}});
  }
  // Signs a user in by SMS code (the servers of the tests print the fixed code "1234").
  Answer signInBySms(const std::string& phone, const std::string& device = "device-1") {
    post("get-captcha", {{"phone", phone}, {"device_id", device}});
    return post("login", {{"login_type", "1"}, {"user_code", phone}, {"password", "1234"}, {"device_id", device},
                          {"device_name", "手机"}});
  }

  // Forgets every session and device key, as a new device would start.
  void forgetSessions() {
    sessions_.clear();
    last_.clear();
    deviceKeys_.clear();
    lastDevice_.clear();
  }

  std::string cipherText(const cfserver::Json& body) const { return cfserver::encipher(body.dump(), secrets_.appKeyText); }
  std::string token() const { return cfserver::expectedAccessToken(secrets_); }
  const cfserver::SharedSecrets& secrets() const { return secrets_; }

 private:
  cfserver::Json withDeviceKey(const std::string& action, cfserver::Json body) const {
    if ((action != "login" && action != "get-captcha") || !body.is_object() || body.contains("device_key") ||
        !body.contains("device_id") || !body["device_id"].is_string()) {
      return body;
    }
    const std::string key = deviceKey(body["device_id"]);
    if (!key.empty()) body["device_key"] = key;
    return body;
  }
  // The device the answer's key is for: the one the body named, else the one of the last sign-in
  // (a phone bound names none).
  Answer keepDeviceKey(const cfserver::Json& body, Answer answer) {
    const bool names = body.is_object() && body.contains("device_id") && body["device_id"].is_string();
    if (names && body.contains("login_type")) lastDevice_ = body["device_id"];
    if (!answer.success() || !answer.data().is_object() || !answer.data().contains("device_key")) return answer;
    deviceKeys_[names ? body["device_id"].get<std::string>() : lastDevice_] = answer.data()["device_key"];
    return answer;
  }

  std::string sessionFor(const cfserver::Json* body) const {
    if (body && body->is_object() && body->contains("bmr_user_id") && (*body)["bmr_user_id"].is_string()) {
      const std::string named = session((*body)["bmr_user_id"]);
      if (!named.empty()) return named;
    }
    return last_;
  }

  Answer send(const std::string& action, const std::string& body, const std::string& token,
              const std::string& session) {
    const std::string target =
        "/api/bmr/" + action + (action.find('?') == std::string::npos ? "?" : "&") + "access_token=" + token;
    httplib::Headers headers;
    if (!session.empty()) headers.emplace("Cookie", "cf_session=" + session);
    auto result = body.empty() ? http_.Get(target.c_str(), headers)
                               : http_.Post(target.c_str(), headers, body, "application/text;charset=utf-8");
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.envelope = cfserver::Json::parse(result->body, nullptr, false);
    if (answer.envelope.is_discarded()) answer.envelope = nullptr;
    answer.serverTiming = result->get_header_value("Server-Timing");
    answer.setCookie = result->get_header_value("Set-Cookie");
    keepSession(answer, session);
    return answer;
  }

  void keepSession(const Answer& answer, const std::string& sent) {
    const std::string prefix = "cf_session=";
    if (answer.setCookie.rfind(prefix, 0) != 0) return;
    const std::string value = answer.setCookie.substr(prefix.size(), answer.setCookie.find(';') - prefix.size());
    if (value.empty()) {
      for (auto it = sessions_.begin(); it != sessions_.end();) it = it->second == sent ? sessions_.erase(it) : ++it;
      if (last_ == sent) last_.clear();
      return;
    }
    if (answer.success() && answer.data().is_object() && answer.data().contains("user_info")) {
      sessions_[answer.data()["user_info"].value("bmr_user_id", "")] = value;
    } else {
      // A new cookie for the session sent that names nobody (a sign-in's step done) replaces it for
      // its user, as a jar does; a sign-in's answer names its user itself.
      for (auto& [user, kept] : sessions_) {
        if (!sent.empty() && kept == sent) kept = value;
      }
    }
    last_ = value;
  }

  httplib::Client http_;
  cfserver::SharedSecrets secrets_;
  std::map<std::string, std::string> sessions_;  // by user id
  std::string last_;
  std::map<std::string, std::string> deviceKeys_;  // by device id
  std::string lastDevice_;
};

// One request from a chosen loopback address (127.0.0.0/8 all reach the server on 127.0.0.1).
inline ServerClient::Answer postFrom(const std::string& source, int port, const ServerClient& client,
                                     const std::string& action, const cfserver::Json& body) {
  ServerClient::Answer answer;
  RawConnection connection(port, source);
  const std::string payload = client.cipherText(body);
  if (!connection.connected() ||
      !connection.send("POST /api/bmr/" + action + "?access_token=" + client.token() +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(payload.size()) + "\r\n\r\n" + payload)) {
    return answer;
  }
  const RawConnection::Answer raw = connection.readAnswer();
  answer.status = raw.status;
  answer.envelope = cfserver::Json::parse(raw.body, nullptr, false);
  return answer;
}
