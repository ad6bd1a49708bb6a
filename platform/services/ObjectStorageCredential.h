#pragma once

#include <string>

// An access-key pair of the object-storage service, handed to the client as plain text.
struct ObjectStorageCredential {
  std::string accessKeyId;
  std::string accessKeySecret;
};
