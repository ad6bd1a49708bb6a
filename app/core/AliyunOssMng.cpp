/*
 * Uploads local files to object storage and builds their public addresses. A client is built from
 * the bucket and key pair of the environment that matches the public host at that moment, then
 * kept with its bucket and address under one mutex. Both uploads check app code and id first, take
 * client and bucket as a pair and block in putObject; the second also sends progress and its
 * outcome to a sink on the main queue. A changed host reaches the uploads only when initOSSClient
 * runs again.
 */
#include "app/core/AliyunOssMng.h"

#include <nlohmann/json.hpp>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/UploadProgressThrottle.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/ObjectStorageClient.h"

namespace {

constexpr const char* kKeyPrefix = "0000/bmr/upload/";

struct StorageEnvironment {
  std::string bucket;
  std::string publicUrl;
  std::string keyId;
  std::string keySecret;
};

std::string setting(const std::string& path) {
  return NSBundle::mainBundle().deploymentString("object_storage/" + path);
}

// Recognised from the public cloud host in force, compared as text with today's scheme.
StorageEnvironment currentEnvironment() {
  const std::string scheme =
      NSUserDefaults::standardUserDefaults().boolForKey(kUserDefaultsEnableHttps) ? "https://" : "http://";
  const std::string host = bmr_public_host();
  // The fallback: a host that equals neither of the two below gets the test bucket and keys.
  std::string name = "test";
  const std::string production = AppDeployment::publicHost(AppDeployment::Environment::Production);
  const std::string prerelease = AppDeployment::publicHost(AppDeployment::Environment::PreRelease);
  if (!production.empty() && host == scheme + production) {
    name = "production";
  } else if (!prerelease.empty() && host == scheme + prerelease) {
    name = "prerelease";
  }
  StorageEnvironment environment;
  environment.bucket = setting("environments/" + name + "/bucket");
  environment.publicUrl = setting("environments/" + name + "/public_url");
  // The environment only names its key pair, so two environments can share one without repeating
  // the keys.
  const std::string pair = setting("environments/" + name + "/key_pair");
  environment.keyId = setting("key_pairs/" + pair + "/key_id");
  environment.keySecret = setting("key_pairs/" + pair + "/key_secret");
  return environment;
}

// App codes come from pages: one that could climb out of the upload folder is no app code. The
// empty code of a page that sent none stays allowed.
bool usableKeyPart(const std::string& part, bool mayBeEmpty) {
  if (part.empty()) return mayBeEmpty;
  if (!Utility::isPlainPathComponent(part)) return false;
  // Bytes are read unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they would be
  // negative and fall under 0x20.
  for (const unsigned char c : part) {
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  }
  return true;
}

// The throttle's interval is in milliseconds, so the clock's seconds are scaled: 1.5 s becomes
// 1500.
double nowMilliseconds() { return Clock::secondsSince1970(Clock::current().now()) * 1000.0; }

// Returns before the sink has run. The task holds its own copies of sink and message, so the
// caller's may go out of scope meanwhile.
void deliver(const AliyunOssMng::ResultSink& sink, int status, Value message, bool keepCallback) {
  if (!sink) return;
  DispatchQueue::main().async(
      [sink, status, message = std::move(message), keepCallback] { sink(status, message, keepCallback); });
}

}  // namespace

AliyunOssMng& AliyunOssMng::sharedInstance() {
  static AliyunOssMng manager;
  return manager;
}

void AliyunOssMng::initOSSClient() {
  const StorageEnvironment environment = currentEnvironment();
  ObjectStorageConfiguration configuration;
  configuration.maxRetryCount = 2;
  configuration.timeoutIntervalForRequest = 30;
  configuration.timeoutIntervalForResource = 24 * 60 * 60;
  configuration.virtualHostStyle = setting("addressing") != "path";
  const std::string scheme = setting("signature_scheme");
  if (!scheme.empty()) configuration.signatureScheme = scheme;
  const std::string endpoint = setting("endpoint");
  auto client = std::make_shared<const ObjectStorageClient>(
      endpoint, ObjectStorageCredential{environment.keyId, environment.keySecret}, configuration);
  // Taken only after the settings are read and the client is built, so accessors wait just for the
  // assignments. All six change under one lock, so a reader that holds it cannot see the client of
  // one environment beside the bucket of another.
  std::lock_guard lock(mutex_);
  access_key_ = environment.keyId;
  secret_key_ = environment.keySecret;
  endPoint_ = endpoint;
  accessUrl_ = environment.publicUrl;
  bucket_ = environment.bucket;
  ossClient_ = std::move(client);
}

std::pair<std::shared_ptr<const ObjectStorageClient>, std::string> AliyunOssMng::clientAndBucket() {
  {
    // The inner block releases the mutex before initOSSClient, which locks it again; std::mutex is
    // not recursive, so holding it on would deadlock.
    std::lock_guard lock(mutex_);
    if (ossClient_) return {ossClient_, bucket_};
  }
  initOSSClient();
  std::lock_guard lock(mutex_);
  return {ossClient_, bucket_};
}

std::string AliyunOssMng::accessUrl() const {
  std::lock_guard lock(mutex_);
  return accessUrl_;
}

// The shared pointer keeps the client alive for its holder even after initOSSClient puts another
// in place.
std::shared_ptr<const ObjectStorageClient> AliyunOssMng::ossClient() const {
  std::lock_guard lock(mutex_);
  return ossClient_;
}

// Reads the environment now instead of the stored address, so it works before a client exists and
// follows a host change at once.
std::string AliyunOssMng::makeImageOssUrl(const std::string& name, const std::string& appCode) const {
  return currentEnvironment().publicUrl + "/" + objectKey(appCode, name);
}

// App code "crm" and name "a.png" give "0000/bmr/upload/crm/a.png". The uploads run usableKeyPart
// on both parts before they come here.
std::string AliyunOssMng::objectKey(const std::string& appCode, const std::string& name) {
  return kKeyPrefix + appCode + "/" + name;
}

bool AliyunOssMng::uploadObjectSyncV1(const std::string& filePath, const std::string& appCode,
                                      const std::string& localId) {
  if (!usableKeyPart(appCode, true) || !usableKeyPart(localId, false)) {
    ConsoleLog::write("upload object failed, error: the app code or name cannot be part of an object key");
    return false;
  }
  const auto [client, bucket] = clientAndBucket();
  ObjectStoragePutRequest request;
  request.bucketName = bucket;
  request.objectKey = objectKey(appCode, localId);
  request.uploadingFilePath = filePath;
  request.uploadProgress = [](std::int64_t sent, std::int64_t total, std::int64_t expected) {
    ConsoleLog::write(std::to_string(sent) + ", " + std::to_string(total) + ", " + std::to_string(expected));
  };
  const ObjectStoragePutResult result = client->putObject(request);
  if (result.succeeded()) {
    ConsoleLog::write("upload object success!");
    return true;
  }
  ConsoleLog::write("upload object failed, error: " + result.error->localizedDescription);
  return false;
}

bool AliyunOssMng::uploadObjectSyncV2(const std::string& filePath, const std::string& appCode,
                                      const std::string& localId, int interval, const ResultSink& sink) {
  // Refused before a client is made or a byte is sent; the sink still hears of the failure.
  if (!usableKeyPart(appCode, true) || !usableKeyPart(localId, false)) {
    deliver(sink, kStatusError, Value{{"code", -1}, {"message", "error:the app code or name cannot be part of an object key"}},
            false);
    return false;
  }
  // The bucket the client was made for (its environment read once, as its keys were).
  const auto [client, bucket] = clientAndBucket();
  const std::string key = objectKey(appCode, localId);
  const std::string serverUrl = accessUrl() + "/" + key;
  ObjectStoragePutRequest request;
  request.bucketName = bucket;
  request.objectKey = key;
  request.uploadingFilePath = filePath;
  // Held by shared pointer because std::function may copy the callback, and all copies must count
  // against the same throttle.
  auto throttle = std::make_shared<UploadProgressThrottle>(interval);
  request.uploadProgress = [throttle, sink, localId, serverUrl](std::int64_t sent, std::int64_t total,
                                                                std::int64_t expected) {
    ConsoleLog::write(std::to_string(sent) + ", " + std::to_string(total) + ", " + std::to_string(expected));
    const auto progress = throttle->report(total, expected, nowMilliseconds());
    // No value means the throttle holds this step back; the console line above is written all the
    // same.
    if (!progress) return;
    // In the message, code 0 marks a running upload, 1 a finished one and -1 a failure or refusal.
    deliver(sink, kStatusOK,
            Value{{"localResourceId", localId}, {"serverUrl", serverUrl}, {"code", 0}, {"progress", *progress}}, true);
  };
  const ObjectStoragePutResult result = client->putObject(request);
  if (result.succeeded()) {
    deliver(sink, kStatusOK,
            Value{{"localResourceId", localId}, {"serverUrl", serverUrl}, {"code", 1}, {"progress", 100}}, true);
    return true;
  }
  deliver(sink, kStatusError, Value{{"code", -1}, {"message", "error:" + result.error->localizedDescription}}, false);
  return false;
}

std::string AliyunOssMng::getDocumentDirectory() {
  ConsoleLog::write("NSHomeDirectory:" + Sandbox::home());
  ConsoleLog::write("NSHomeDirectoryForUser:" + Sandbox::home());
  return Sandbox::documents();
}
