#pragma once

#include <string>

#include "platform/services/ObjectStorageConfiguration.h"
#include "platform/services/ObjectStorageCredential.h"
#include "platform/services/ObjectStoragePutRequest.h"
#include "platform/services/ObjectStoragePutResult.h"

// A client of one object-storage endpoint with one access-key pair. Every put is an HTTP PUT of the
// file with a signed Authorization header, over libcurl with verified certificates (plus the extra
// authority the URL loading trusts). Immutable after construction, so one client may serve several
// threads at once.
class ObjectStorageClient final {
 public:
  // `endpoint` is an address such as "https://storage.example.com" (a port is kept).
  ObjectStorageClient(std::string endpoint, ObjectStorageCredential credential,
                      ObjectStorageConfiguration configuration = {});

  const std::string& endpoint() const { return endpoint_; }
  const ObjectStorageCredential& credential() const { return credential_; }
  const ObjectStorageConfiguration& configuration() const { return configuration_; }

  // Stores the file and blocks the calling thread until it is stored or every attempt has failed.
  // Never call it on the main thread of the product.
  ObjectStoragePutResult putObject(const ObjectStoragePutRequest& request) const;

  // The address the put goes to (the key percent-encoded, "/" kept); "" for an unusable endpoint.
  std::string requestURL(const std::string& bucket, const std::string& objectKey) const;

 private:
  std::string endpoint_;
  ObjectStorageCredential credential_;
  ObjectStorageConfiguration configuration_;
};
