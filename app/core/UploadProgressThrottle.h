#pragma once

#include <cstdint>
#include <optional>

// When an upload tells the page its progress: the whole percent of bytes sent, at most once per
// interval and never at 100 % (the final result carries that). The first report always passes.
class UploadProgressThrottle final {
 public:
  explicit UploadProgressThrottle(int intervalMilliseconds) : interval_(intervalMilliseconds) {}

  // The percent to report now, or nothing. `nowMilliseconds` is the time since 1970.
  std::optional<std::int64_t> report(std::int64_t totalBytesSent, std::int64_t totalBytesExpected,
                                     double nowMilliseconds);

 private:
  int interval_;
  double lastReport_ = -1.0;
};
