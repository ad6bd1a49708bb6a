#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/ValueFwd.h"

// The app server as the client meets it, on 127.0.0.1: it checks the access token, deciphers each
// body with the app cipher (its own implementation, as a peer would have), routes by action name to
// the handlers a test sets, records every request and answers in the server's envelope.
// Handlers run on the server's threads. Like the real server it refuses every action but the open
// ones without a session (the "cf_session" cookie): pointDeploymentHere gives the device one, an
// accepted "logoff" ends the session it came with, an accepted "login" starts a new one. A session
// it did not start counts (another server on 127.0.0.1 may have set the device's cookie: cookies
// are per host, not per port).
class FakeAppServer final {
 public:
  struct Request {
    std::string method;
    std::string action;  // the path after "/api/bmr/"; "" for other paths
    std::string path;
    std::string target;  // path and query exactly as sent
    std::multimap<std::string, std::string> query;  // decoded
    std::multimap<std::string, std::string> headers;
    std::string rawBody;
    Value body;  // the deciphered dictionary; null when the body did not decipher or was absent
    bool tokenValid = false;
    bool signedIn = false;  // it came with a session not ended

    std::string header(const std::string& name) const;
    std::string queryValue(const std::string& name) const;
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json;charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // sent beside the content type
  };
  using Handler = std::function<Reply(const Request& request)>;

  FakeAppServer();
  ~FakeAppServer();
  FakeAppServer(const FakeAppServer&) = delete;
  FakeAppServer& operator=(const FakeAppServer&) = delete;

  int port() const { return port_; }
  std::string host() const;     // "127.0.0.1:<port>"
  std::string baseURL() const;  // "http://127.0.0.1:<port>"

  // Routes an action; a later handler for the same action replaces the earlier one.
  void on(const std::string& action, Handler handler);

  // The server's envelope: {"success": 1, "data": data} and {"success": 0, "data": error text}.
  static Reply success(const Value& data);
  static Reply failure(const std::string& message);
  static Reply status(int code, std::string body = "");
  // A 200 answer sent gzip-encoded that decodes to `head`, `fillBytes` spaces and `tail`: a hostile
  // server's few KiB that inflate to any size.
  static Reply inflating(const std::string& head, std::size_t fillBytes, const std::string& tail);

  std::vector<Request> requests() const;
  std::vector<Request> requestsFor(const std::string& action) const;
  std::optional<Request> lastRequest(const std::string& action) const;
  std::size_t requestCount() const;

  // Points every environment's public host and the cloud domain of the deployment at this server,
  // so the client's host selection reaches it (the tests run without https); signs the device in
  // unless it holds a session already.
  void pointDeploymentHere() const;
  // A new session in the client's cookie store, as a sign-in's answer would leave it.
  void signInDevice() const;
  // The actions the real server answers without a session.
  static bool opensWithoutSession(const std::string& action);
  // The real server's answer to an action without a live session.
  static Reply notSignedIn(const std::string& action);

  // The peer's side of the app cipher, for tests that check a cipher text independently.
  static std::optional<std::string> decipher(const std::string& base64, const std::string& keyText);
  // Against the secrets the server took from the deployment when it started.
  bool verifyAccessToken(const std::string& token) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};
