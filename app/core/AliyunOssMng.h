#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/foundation/ValueFwd.h"

class ObjectStorageClient;

// Puts local files into the object-storage bucket of the environment in force and tells the public
// address of an object. The environment is recognised anew at every call from the public cloud host
// (bmr_public_host): production or pre-release when it equals that environment's host with today's
// scheme, the test environment otherwise. Endpoint, buckets, public addresses and key pairs are
// deployment settings ("object_storage").
class AliyunOssMng final {
 public:
  // A bridge answer of the second upload protocol: status (kStatusOK, kStatusError), message and
  // whether the page's callback stays open. Delivered on the main queue, in order.
  using ResultSink = std::function<void(int status, const Value& message, bool keepCallback)>;
  static constexpr int kStatusOK = 1;
  static constexpr int kStatusError = 9;

  static AliyunOssMng& sharedInstance();

  // A new client for the environment in force; run it right before every upload.
  void initOSSClient();
  std::string accessUrl() const;
  std::shared_ptr<const ObjectStorageClient> ossClient() const;

  // "<public bucket address>/0000/bmr/upload/<app code>/<name>"
  std::string makeImageOssUrl(const std::string& name, const std::string& appCode) const;
  // The object key "0000/bmr/upload/<app code>/<name>".
  static std::string objectKey(const std::string& appCode, const std::string& name);

  // Synchronous uploads of the file at `filePath` under the key of app code and local id; they block
  // the calling thread (never the main one). An app code or id that could leave the upload folder
  // ("..", "/") is refused.
  bool uploadObjectSyncV1(const std::string& filePath, const std::string& appCode, const std::string& localId);
  // Reports progress at most once per `interval` milliseconds below 100 %, then the final result,
  // through `sink` (nothing is reported without one).
  bool uploadObjectSyncV2(const std::string& filePath, const std::string& appCode, const std::string& localId,
                          int interval, const ResultSink& sink);

  // The user's Documents folder.
  static std::string getDocumentDirectory();

 private:
  AliyunOssMng() = default;

  // The client (made when there is none) and the bucket of the environment it was made for.
  std::pair<std::shared_ptr<const ObjectStorageClient>, std::string> clientAndBucket();

  mutable std::mutex mutex_;
  std::string accessUrl_;
  std::string bucket_;
  std::shared_ptr<const ObjectStorageClient> ossClient_;
  // The key pair and endpoint last chosen.
  std::string access_key_;
  std::string secret_key_;
  std::string endPoint_;
};
