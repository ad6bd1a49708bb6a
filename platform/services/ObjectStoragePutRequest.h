#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One file to be stored under a bucket and key. Empty header fields are not sent.
struct ObjectStoragePutRequest {
  // Bytes just sent, bytes sent so far, bytes expected in all; called on the uploading thread.
  using Progress = std::function<void(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                      std::int64_t totalBytesExpectedToSend)>;

  std::string bucketName;
  std::string objectKey;
  std::string uploadingFilePath;
  std::string contentType;
  std::string contentMd5;
  std::string contentEncoding;
  std::string contentDisposition;
  Progress uploadProgress;
};
