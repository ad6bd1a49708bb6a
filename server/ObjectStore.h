#pragma once

#include <map>
#include <string>

#include "server/StorageBudget.h"
#include "server/Wire.h"

namespace cfserver {

// The object-storage endpoint: signed PUTs of "/<bucket>/<key>" for the deployment's buckets, kept
// under the data folder and served back at "/objects/<bucket>/<key>".
class ObjectStore final {
 public:
  ObjectStore(const Json& deployment, std::string root);

  struct Put {
    std::string bucket;
    std::string key;  // decoded
    std::string authorization;
    std::string date;
    std::string contentType;
    std::string contentMd5;
    std::string body;
    std::string address;  // the client's, whose day's budget the body counts in
  };
  struct Result {
    int status = 200;
    const char* error = "";  // the storage error code, "" on success
  };
  Result put(const Put& request) const;
  // What put() checks before the body: the bucket, the key, the signature and the disk's reserve
  // ("" error: let through).
  Result check(const Put& request) const;
  // What PUTs may store from now on: within `budget` (kept by the caller).
  void limitTo(StorageBudget* budget) { budget_ = budget; }

  const std::string& root() const { return root_; }
  // A key that stays inside its bucket's folder: no "." or ".." part, no control character, no empty
  // part at either end. An empty part inside has no folder of its own: "a//b" is stored, and read
  // back, as "a/b" (an object is never replaced, so neither name can overwrite the other's).
  static bool safeKey(const std::string& key);

 private:
  std::string scheme_;
  std::map<std::string, std::string> secrets_;  // key id to secret
  std::map<std::string, bool> buckets_;
  std::string root_;
  StorageBudget* budget_ = nullptr;
};

}  // namespace cfserver
