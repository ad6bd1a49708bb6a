/*
 * Runs an HTTP server on its own thread and passes its PUT, GET and POST requests through one
 * chain of checks: address, key pair, signature, body digest, then the failures a test ordered.
 * Only a request that gets through them all is stored; accepted or refused, its record goes to the
 * log with the status it got. Server threads and the test's calls share the state in Impl under
 * its mutex, and the getters hand out copies, so a test can read them while requests still arrive.
 */
#include "tests/support/storage/FakeObjectStorage.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

namespace {

// Compares without regard to case, as HTTP header names require. The casts matter because
// std::tolower is undefined for a negative char.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Four characters for each started group of three bytes: a 20-byte digest gives 4 * (22 / 3) = 28.
// EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
std::string base64(const unsigned char* bytes, std::size_t length) {
  std::string out(4 * ((length + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(length));
  out.resize(static_cast<std::size_t>(std::max(written, 0)));
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "a%20b" into "a b" and leaves "+" as it is. An escape that is cut off or not hexadecimal,
// such as "%4" or "%zz", gives nullopt, which answer() turns into a 400.
std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

std::string errorXml(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + message +
         "</Message><RequestId>fake-request</RequestId></Error>";
}

}  // namespace

// Gives the first match; an absent header and an empty one both come back as "".
std::string FakeObjectStorage::Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

// The mutex guards the key pairs, the stored objects, the log and the failure settings. The scheme
// needs no lock, as it is set before the server thread starts.
struct FakeObjectStorage::Impl {
  httplib::Server server;
  std::thread thread;
  std::string scheme;
  mutable std::mutex mutex;
  std::map<std::string, std::string> keyPairs;
  std::map<std::pair<std::string, std::string>, StoredObject> stored;
  std::vector<Request> log;
  int failureStatus = 0;
  int failuresLeft = 0;
  int failuresLeftStatus = 0;

  void serve(const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.target = in.target;
    for (const auto& [name, value] : in.headers) request.headers.emplace(name, value);
    // answer() takes the mutex itself, so it must return before the lock below; std::mutex cannot
    // be locked twice by one thread.
    const int status = answer(in, request, out);
    out.status = status;
    request.status = status;
    std::lock_guard lock(mutex);
    log.push_back(std::move(request));
  }

  int fail(httplib::Response& out, int status, const std::string& code, const std::string& message) {
    out.set_content(errorXml(code, message), "application/xml");
    return status;
  }

  // Fills the request as far as the checks get and returns the status, so a refused request is
  // logged with what was known by then.
  int answer(const httplib::Request& in, Request& request, httplib::Response& out) {
    // Bucket and key: from "bucket.localhost" when the request came that way, else the first path part.
    std::string path = in.target.substr(0, in.target.find('?'));
    if (path.empty() || path.front() != '/') return fail(out, 400, "InvalidURI", "bad target");
    path.erase(0, 1);
    std::string host = in.get_header_value("Host");
    // Drops the port: "photos.localhost:8080" becomes "photos.localhost", from which the bucket
    // "photos" is taken.
    host = host.substr(0, host.rfind(':'));
    const std::string suffix = ".localhost";
    if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
      request.bucket = host.substr(0, host.size() - suffix.size());
      const auto key = percentDecode(path);
      if (!key) return fail(out, 400, "InvalidURI", "bad escape");
      request.key = *key;
    } else {
      const auto slash = path.find('/');
      if (slash == std::string::npos) return fail(out, 400, "InvalidURI", "no key");
      // Splitting comes before decoding, so an escaped slash stays within its part:
      // "/photos/a%2Fb.png" is bucket "photos" and key "a/b.png".
      const auto bucket = percentDecode(path.substr(0, slash));
      const auto key = percentDecode(path.substr(slash + 1));
      if (!bucket || !key) return fail(out, 400, "InvalidURI", "bad escape");
      request.bucket = *bucket;
      request.key = *key;
    }
    if (request.bucket.empty() || request.key.empty()) return fail(out, 400, "InvalidURI", "no bucket or key");

    std::string secret;
    const std::string authorization = in.get_header_value("Authorization");
    const std::string prefix = scheme + " ";
    // The last colon parts key id from signature, since base64 has none. In "CFOS id:sig" the
    // prefix is 5 long and the colon at 7, so the id is the 2 characters from 5. A colon inside
    // the prefix is refused, or that length would wrap around.
    const auto colon = authorization.rfind(':');
    if (authorization.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size()) {
      return fail(out, 403, "AccessDenied", "no signature");
    }
    const std::string keyId = authorization.substr(prefix.size(), colon - prefix.size());
    const std::string signature = authorization.substr(colon + 1);
    {
      std::lock_guard lock(mutex);
      const auto it = keyPairs.find(keyId);
      if (it == keyPairs.end()) return fail(out, 403, "InvalidAccessKeyId", "unknown key id");
      // Copied so that the signature is computed without holding the lock.
      secret = it->second;
    }
    const std::string date = in.get_header_value("Date");
    if (date.empty()) return fail(out, 403, "AccessDenied", "no date");
    const std::string contentMd5 = in.get_header_value("Content-MD5");
    // The client must sign the same text: an absent Content-MD5 or Content-Type still leaves its
    // empty line, and the key goes in decoded, without the query.
    const std::string stringToSign = in.method + "\n" + contentMd5 + "\n" + in.get_header_value("Content-Type") +
                                     "\n" + date + "\n/" + request.bucket + "/" + request.key;
    request.signatureValid = sign(secret, stringToSign) == signature;
    if (!request.signatureValid) {
      return fail(out, 403, "SignatureDoesNotMatch", "The request signature we calculated does not match");
    }
    if (!contentMd5.empty()) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_Digest(in.body.data(), in.body.size(), digest, &length, EVP_md5(), nullptr);
      if (base64(digest, length) != contentMd5) return fail(out, 400, "BadDigest", "Content-MD5 does not match");
    }
    {
      std::lock_guard lock(mutex);
      // Only requests that passed the checks above use up the count, and it goes before the
      // lasting status: after failNextPuts(2, 503) and setFailureStatus(500) the answers are 503,
      // 503, then 500. A failed request stores nothing.
      if (failuresLeft > 0) {
        --failuresLeft;
        return fail(out, failuresLeftStatus, "InternalError", "failing as told");
      }
      if (failureStatus != 0) return fail(out, failureStatus, "InternalError", "failing as told");
      // A second upload to the same bucket and key replaces the first.
      stored[{request.bucket, request.key}] =
          StoredObject{request.bucket, request.key, in.body, in.get_header_value("Content-Type")};
    }
    out.set_header("ETag", "\"fake-etag\"");
    out.set_header("x-fake-request-id", "fake-request");
    return 200;
  }
};

FakeObjectStorage::FakeObjectStorage(std::string signatureScheme) : impl_(std::make_unique<Impl>()) {
  impl_->scheme = std::move(signatureScheme);
  impl_->server.set_tcp_nodelay(true);
  impl_->server.set_keep_alive_max_count(1);
  impl_->server.set_payload_max_length(64u * 1024u * 1024u);
  // Captures the Impl itself, whose heap address stays the same for the server's whole life.
  auto route = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) { impl->serve(in, out); };
  impl_->server.Put(".*", route);
  impl_->server.Get(".*", route);
  impl_->server.Post(".*", route);
  // Bound before the thread starts so that the port is known. A failed bind gives a negative port,
  // and the wait below is then skipped, as the server would never report running.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
  while (port_ > 0 && !impl_->server.is_running()) std::this_thread::yield();
}

FakeObjectStorage::~FakeObjectStorage() {
  // Stopping ends the listening loop so the join can return; both must happen before impl_ is
  // freed, because the handlers use it.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeObjectStorage::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeObjectStorage::addKeyPair(const std::string& keyId, const std::string& keySecret) {
  std::lock_guard lock(impl_->mutex);
  impl_->keyPairs[keyId] = keySecret;
}

void FakeObjectStorage::setFailureStatus(int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->failureStatus = status;
}

void FakeObjectStorage::failNextPuts(int count, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->failuresLeft = count;
  impl_->failuresLeftStatus = status;
}

std::optional<FakeObjectStorage::StoredObject> FakeObjectStorage::object(const std::string& bucket,
                                                                         const std::string& key) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->stored.find({bucket, key});
  if (it == impl_->stored.end()) return std::nullopt;
  return it->second;
}

std::vector<FakeObjectStorage::StoredObject> FakeObjectStorage::objects() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<StoredObject> all;
  // The map's order makes the result sorted by bucket, then key, not by time of arrival.
  for (const auto& [id, object] : impl_->stored) all.push_back(object);
  return all;
}

std::vector<FakeObjectStorage::Request> FakeObjectStorage::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

// answer() checks signatures with this same function: HMAC-SHA1 of the text under the secret, as
// 28 base64 characters.
std::string FakeObjectStorage::sign(const std::string& keySecret, const std::string& stringToSign) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), keySecret.data(), static_cast<int>(keySecret.size()),
       reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), digest, &length);
  return base64(digest, length);
}
