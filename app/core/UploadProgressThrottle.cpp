/*
 * Turns byte counts into whole percents, rounded down, and passes one on only after the interval
 * has elapsed, while logging each computed percent even when it is held back.
 */
#include "app/core/UploadProgressThrottle.h"

#include <cstdio>

#include "app/core/ConsoleLog.h"

std::optional<std::int64_t> UploadProgressThrottle::report(std::int64_t totalBytesSent,
                                                           std::int64_t totalBytesExpected, double nowMilliseconds) {
  // An empty file has no percent; its final result says it all.
  if (totalBytesExpected <= 0) return std::nullopt;
  const std::int64_t progress = totalBytesSent * 100 / totalBytesExpected;
  char line[64];
  std::snprintf(line, sizeof line, "%f", static_cast<double>(progress));
  ConsoleLog::write(line);
  std::snprintf(line, sizeof line, "时间间隔：%.0f", nowMilliseconds - lastReport_);
  ConsoleLog::write(line);
  if (nowMilliseconds - lastReport_ < interval_) return std::nullopt;
  if (progress >= 100) return std::nullopt;
  // Moved only when a percent is returned, so suppressed calls do not delay the next report.
  lastReport_ = nowMilliseconds;
  return progress;
}
