#pragma once

#include <string>

// How a client talks to its endpoint.
struct ObjectStorageConfiguration {
  // Further attempts after a failed one (network errors, 5xx, 408, 429); 4xx answers are final.
  int maxRetryCount = 3;
  // Seconds without a byte moving (connecting included) before an attempt gives up.
  double timeoutIntervalForRequest = 60;
  // Seconds one attempt may take in all.
  double timeoutIntervalForResource = 7 * 24 * 3600;
  // true: https://bucket.endpoint-host/key; false: https://endpoint-host/bucket/key.
  bool virtualHostStyle = true;
  // The word before "<key id>:<signature>" in the Authorization header.
  std::string signatureScheme = "CFOS";
};
