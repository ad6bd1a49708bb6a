/*
 * Plays the app server over HTTP on a loopback port, with answers supplied by the test. A single
 * route takes each GET and POST: it checks the access token, deciphers the body, records the
 * request, and then refuses it or passes it to the handler registered for its action. Sessions are
 * cookies, given out on a successful login and ended by a successful logoff. Requests are served
 * on other threads than the test's, so handlers, recorded requests and sessions share one mutex. A
 * test registers handlers, points the app's deployment here, lets the client run and then reads
 * back what arrived.
 */
#include "tests/support/server/FakeAppServer.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "server/OpenActions.h"
#include "tests/support/foundation/Gzip.h"

namespace {

// Header names compare without regard to case. The casts are needed because tolower is undefined
// for negative char values.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string deployment(const char* path) { return NSBundle::mainBundle().deploymentString(path); }

// EVP_DecodeBlock gives three bytes for each four characters and turns padding into zero bytes, so
// these are cut off afterwards: "TQ==" decodes to 3 bytes, less 2 for the padding, leaving "M".
std::optional<std::string> base64Decode(std::string text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

// The session token of a Cookie header; "" when none.
std::string sessionIn(const std::string& cookieHeader) {
  static const std::string kName = "cf_session=";
  std::size_t at = 0;
  while ((at = cookieHeader.find(kName, at)) != std::string::npos) {
    // The name must begin a cookie, not end a longer name. In "xcf_session=1; cf_session=2" the
    // first match follows an "x" and is passed over, the second follows a space and gives "2".
    // Without a closing ";" the count is huge and substr stops at the end of the text.
    if (at == 0 || cookieHeader[at - 1] == ' ' || cookieHeader[at - 1] == ';') {
      const std::size_t start = at + kName.size();
      return cookieHeader.substr(start, cookieHeader.find(';', start) - start);
    }
    at += kName.size();
  }
  return {};
}

// Lower case matters, as the access token's signature is compared with this as text.
std::string hex(const unsigned char* bytes, std::size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

// Declared ahead of its definition at the end, because the request handling below calls it. Those
// calls need the leading "::", or the member function of the same name would be found instead.
bool verifyAccessToken(const std::string& token, const std::string& expectedClientId, const std::string& expectedStamp,
                       const std::string& appKeyText, const std::string& hmacKey);

}  // namespace

std::string FakeAppServer::Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

std::string FakeAppServer::Request::queryValue(const std::string& name) const {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

// The mutex guards handlers, requests, ended and issued. The four texts above are set before the
// serving thread starts and only read afterwards, so they need no lock.
struct FakeAppServer::Impl {
  // The server's own copy of the secrets it shares with the client, fixed when it starts.
  std::string appKeyText;
  std::string hmacKey;
  std::string clientId;
  std::string stamp;
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, Handler> handlers;
  std::vector<Request> requests;
  std::set<std::string> ended;  // session tokens a logoff ended
  int issued = 0;

  // Takes the mutex itself, and std::mutex is not recursive: a caller already holding it would
  // deadlock.
  std::string startSession() {
    std::lock_guard<std::mutex> lock(mutex);
    return "fake-session-" + std::to_string(++issued);
  }

  void serve(const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.path = in.path;
    request.target = in.target;
    static const std::string kPrefix = "/api/bmr/";
    // "/api/bmr/login" gives "login"; a path without the prefix leaves the action empty.
    if (in.path.rfind(kPrefix, 0) == 0) request.action = in.path.substr(kPrefix.size());
    request.query.insert(in.params.begin(), in.params.end());
    request.headers.insert(in.headers.begin(), in.headers.end());
    request.rawBody = in.body;
    request.tokenValid = ::verifyAccessToken(request.queryValue("access_token"), clientId, stamp, appKeyText, hmacKey);
    if (!in.body.empty()) {
      // The body stays null when it does not decipher or is not JSON (parse returns a discarded
      // value here instead of throwing), and a null body for a non-empty request is answered with
      // 400 below.
      if (const auto json = decipher(in.body, appKeyText)) {
        request.body = Value::parse(*json, nullptr, false);
        if (request.body.is_discarded()) request.body = nullptr;
      }
    }
    const std::string session = sessionIn(request.header("Cookie"));

    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A token counts as signed in unless a logoff here ended it; it need not have been issued by
      // this server.
      request.signedIn = !session.empty() && ended.count(session) == 0;
      // Recorded before the checks, so refused requests show up in requests() too.
      requests.push_back(request);
      // The handler is copied out under the lock but called after it is released, so it may itself
      // call on() or requests() without deadlock.
      if (const auto it = handlers.find(request.action); it != handlers.end()) handler = it->second;
    }
    Reply reply;
    // The order decides which refusal a request with several faults gets: token, body, missing
    // handler, then session. An action without a handler therefore answers 404 even when nobody is
    // signed in.
    if (!request.tokenValid) {
      reply = status(401, R"({"success":0,"data":"invalid access token"})");
    } else if (!in.body.empty() && request.body.is_null()) {
      reply = status(400, R"({"success":0,"data":"body does not decipher"})");
    } else if (!handler) {
      reply = status(404, "no handler for " + request.action);
    } else if (!request.signedIn && !opensWithoutSession(request.action)) {
      reply = notSignedIn(request.action);
    } else {
      reply = handler(request);
      const Value answer = Value::parse(reply.body, nullptr, false);
      // Sessions change only when the handler's own answer reports success, as in
      // {"success":1,"data":{"code":1}}. A login answered with another code sets no cookie, and a
      // refused logoff leaves the session alive.
      const bool done = reply.status == 200 && answer.is_object() && answer.value("success", Value()) == 1 &&
                        answer["data"].is_object() && answer["data"].value("code", Value()) == 1;
      if (done && request.action == "logoff") {
        std::lock_guard<std::mutex> lock(mutex);
        ended.insert(session);
      } else if (done && request.action == "login") {
        out.set_header("Set-Cookie", "cf_session=" + startSession() + "; Path=/api/bmr; HttpOnly");
      }
    }
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers) out.set_header(name, value);
    out.set_content(reply.body, reply.contentType.c_str());
  }
};

// The secrets are read before the thread starts, and a later override of the deployment does not
// change them.
FakeAppServer::FakeAppServer() : impl_(std::make_unique<Impl>()) {
  impl_->appKeyText = deployment("server/app_key_text");
  impl_->hmacKey = deployment("server/hmac_key");
  impl_->clientId = deployment("server/client_id");
  impl_->stamp = deployment("server/stamp");
  impl_->server.set_tcp_nodelay(true);
  // One request per connection, so stopping never waits out a kept-alive connection.
  impl_->server.set_keep_alive_max_count(1);
  // Captures the Impl on the heap, which stays put until the destructor has joined the thread.
  auto route = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) { impl->serve(in, out); };
  impl_->server.Get(".*", route);
  impl_->server.Post(".*", route);
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  // The socket listens from here on; connections wait in its backlog until the loop runs.
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
  // stop() only reaches a loop that runs; wait for it so a quick teardown cannot miss it.
  while (port_ > 0 && !impl_->server.is_running()) std::this_thread::yield();
}

// The serving thread uses the Impl, so it must have ended before the members are destroyed;
// destroying a joinable std::thread would also end the program.
FakeAppServer::~FakeAppServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeAppServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string FakeAppServer::baseURL() const { return "http://" + host(); }

// A second handler for the same action replaces the first, also while the server runs; a request
// already past the lookup still uses the old one.
void FakeAppServer::on(const std::string& action, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handlers[action] = std::move(handler);
}

FakeAppServer::Reply FakeAppServer::success(const Value& data) {
  return Reply{200, Value{{"success", 1}, {"data", data}}.dump()};
}

// Still HTTP 200: the refusal is told by "success" being 0, with the message in place of the data
// object.
FakeAppServer::Reply FakeAppServer::failure(const std::string& message) {
  return Reply{200, Value{{"success", 0}, {"data", message}}.dump()};
}

FakeAppServer::Reply FakeAppServer::status(int code, std::string body) { return Reply{code, std::move(body)}; }

FakeAppServer::Reply FakeAppServer::inflating(const std::string& head, std::size_t fillBytes, const std::string& tail) {
  // Not a type the server's own compression takes, so the body goes out as made.
  return Reply{200, testsupport::gzipOf(head, ' ', fillBytes, tail), "application/octet-stream",
               {{"Content-Encoding", "gzip"}}};
}

std::vector<FakeAppServer::Request> FakeAppServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::vector<FakeAppServer::Request> FakeAppServer::requestsFor(const std::string& action) const {
  std::vector<Request> found;
  // requests() returns a copy, so moving out of it leaves the record untouched.
  for (auto& request : requests()) {
    if (request.action == action) found.push_back(std::move(request));
  }
  return found;
}

// The latest in the order the requests were recorded, or nothing when the action was not called.
std::optional<FakeAppServer::Request> FakeAppServer::lastRequest(const std::string& action) const {
  auto found = requestsFor(action);
  if (found.empty()) return std::nullopt;
  return found.back();
}

std::size_t FakeAppServer::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests.size();
}

// Sends all three environments to this server, then makes sure the device holds a session. A test
// that needs a signed-out client has to remove the cookie after this call.
void FakeAppServer::pointDeploymentHere() const {
  NSBundle::mainBundle().overrideDeployment(
      {{"server",
        {{"cloud_domain", "127.0.0.1"},
         {"hosts", {{"production", host()}, {"prerelease", host()}, {"test", host()}}}}}});
  // A session the device holds for 127.0.0.1 already (another server's) counts here too.
  for (const auto& cookie : NSHTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(baseURL() + "/api/bmr/login")) {
    if (cookie.name == "cf_session") return;
  }
  signInDevice();
}

// Stores the cookie just as a login's response would have, without any request, so nothing is
// added to the recorded ones.
void FakeAppServer::signInDevice() const {
  const std::string url = baseURL() + "/api/bmr/login";
  NSHTTPCookieStorage::sharedHTTPCookieStorage().setCookies(
      NSHTTPCookie::cookiesWithResponseHeaderFields(
          {{"Set-Cookie", "cf_session=" + impl_->startSession() + "; Path=/api/bmr; HttpOnly"}}, url),
      url);
}

bool FakeAppServer::opensWithoutSession(const std::string& action) { return cfserver::isOpenAction(action); }

FakeAppServer::Reply FakeAppServer::notSignedIn(const std::string& action) {
  static const std::string kEnded = "当前账号登录状态已失效，请重新登录！";
  // The refresh of the user record signs the client out on -1; every other screen shows the text.
  if (action == "get-user-info") return success(Value{{"code", -1}, {"message", kEnded}});
  return failure(kEnded);
}

std::optional<std::string> FakeAppServer::decipher(const std::string& base64, const std::string& keyText) {
  const auto cipher = base64Decode(base64);
  // AES works on whole blocks of 16 bytes, so any other length cannot be a complete ciphertext.
  if (!cipher || cipher->empty() || cipher->size() % 16 != 0) return std::nullopt;
  unsigned char digest[16];
  unsigned int digestLength = 0;
  EVP_Digest(keyText.data(), keyText.size(), digest, &digestLength, EVP_md5(), nullptr);
  // The 32 bytes are the first 15 of the digest, then all 16 of it, then one zero: the second copy
  // starts at byte 15 and ends at byte 30.
  unsigned char key[32] = {};
  std::copy(digest, digest + 15, key);
  std::copy(digest, digest + 16, key + 15);

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // One block more than the input, the room OpenSSL asks for when decrypting with padding.
  std::string plain(cipher->size() + 16, '\0');
  int produced = 0;
  int last = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // The final step checks the padding, so a wrong key nearly always fails there; the rare one that
  // passes yields text that the JSON parser can still refuse.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &produced, reinterpret_cast<const unsigned char*>(cipher->data()),
                        static_cast<int>(cipher->size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + produced, &last) != 1) {
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(produced + last));
  return plain;
}

bool FakeAppServer::verifyAccessToken(const std::string& token) const {
  return ::verifyAccessToken(token, impl_->clientId, impl_->stamp, impl_->appKeyText, impl_->hmacKey);
}

namespace {
bool verifyAccessToken(const std::string& token, const std::string& expectedClientId, const std::string& expectedStamp,
                       const std::string& appKeyText, const std::string& hmacKey) {
  std::string text;
  // Undoes the URL-safe spelling of base64: two apostrophes stand for "=", "-" for "+" and "_" for
  // "/". "TQ''''" becomes "TQ==", each pair taking two characters.
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token.compare(i, 2, "''") == 0) {
      text += '=';
      ++i;
    } else if (token[i] == '-') {
      text += '+';
    } else if (token[i] == '_') {
      text += '/';
    } else {
      text += token[i];
    }
  }
  const auto joined = base64Decode(text);
  if (!joined) return false;
  // The text is client id, signature and stamp joined by dots. In "id.ab12.s1" the dots are at 2
  // and 7, giving "id", "ab12" and "s1"; further dots would belong to the stamp.
  const auto firstDot = joined->find('.');
  const auto secondDot = joined->find('.', firstDot == std::string::npos ? 0 : firstDot + 1);
  if (firstDot == std::string::npos || secondDot == std::string::npos) return false;
  const std::string clientId = joined->substr(0, firstDot);
  const std::string signature = joined->substr(firstDot + 1, secondDot - firstDot - 1);
  const std::string stamp = joined->substr(secondDot + 1);
  if (clientId != expectedClientId || stamp != expectedStamp) return false;

  // The app key goes into the signed message but is not part of the token, so the caller must know
  // it as well as the HMAC key.
  const std::string message = clientId + "#" + appKeyText + "#" + stamp;
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t macLength = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, hmacKey.data(), hmacKey.size(),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, sizeof mac,
                 &macLength)) {
    return false;
  }
  // An SHA-1 code is 20 bytes, so the signature must be exactly these 40 lower-case digits.
  return signature == hex(mac, macLength);
}
}  // namespace
