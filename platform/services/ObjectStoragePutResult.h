#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSError.h"

// The outcome of a put: the stored object's tag, or the error of the last attempt.
struct ObjectStoragePutResult {
  long statusCode = 0;  // the last HTTP status; 0 when no answer arrived
  std::string eTag;
  std::string requestId;
  int attempts = 0;
  std::optional<NSError> error;

  bool succeeded() const { return !error.has_value(); }
};

// Errors before or beside the server's answer (a missing file, the network), and the server's own.
inline constexpr const char* ObjectStorageClientErrorDomain = "ObjectStorageClientErrorDomain";
inline constexpr const char* ObjectStorageServerErrorDomain = "ObjectStorageServerErrorDomain";

enum ObjectStorageClientErrorCode : long {
  ObjectStorageClientErrorNetwork = 1,
  ObjectStorageClientErrorFileCantRead = 2,
  ObjectStorageClientErrorInvalidArgument = 3,
};
