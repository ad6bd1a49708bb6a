#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An object-storage endpoint on 127.0.0.1 as the client meets it: it takes PUTs of objects
// (path style "/bucket/key", or virtual-host style with the bucket before ".localhost"), checks the
// signed Authorization header against the key pairs it knows (its own HMAC-SHA1, as a peer would
// have it) and keeps what was put. A test can make it fail. Handlers run on the server's threads.
class FakeObjectStorage final {
 public:
  struct StoredObject {
    std::string bucket;
    std::string key;
    std::string body;
    std::string contentType;
  };
  struct Request {
    std::string method;
    std::string target;  // as sent
    std::string bucket;
    std::string key;     // decoded
    std::multimap<std::string, std::string> headers;
    bool signatureValid = false;
    int status = 0;      // what was answered

    std::string header(const std::string& name) const;
  };

  // `signatureScheme` is the word the client writes before "<key id>:<signature>".
  explicit FakeObjectStorage(std::string signatureScheme = "CFOS");
  ~FakeObjectStorage();
  FakeObjectStorage(const FakeObjectStorage&) = delete;
  FakeObjectStorage& operator=(const FakeObjectStorage&) = delete;

  int port() const { return port_; }
  std::string endpoint() const;  // "http://127.0.0.1:<port>"

  void addKeyPair(const std::string& keyId, const std::string& keySecret);
  // Every put answers `status` from now on (0: answer normally again).
  void setFailureStatus(int status);
  // The next `count` puts answer `status`, then normal answers resume.
  void failNextPuts(int count, int status);

  std::optional<StoredObject> object(const std::string& bucket, const std::string& key) const;
  std::vector<StoredObject> objects() const;
  std::vector<Request> requests() const;

  // The peer's side of the signature, for tests that check one independently.
  static std::string sign(const std::string& keySecret, const std::string& stringToSign);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};
