#include "server/Log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace cfserver {

void logLine(const std::string& text) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // The second's text is made once per thread and second: making it takes glibc's time-zone lock,
  // which the workers would otherwise queue for on every request.
  thread_local std::time_t stampFor = -1;
  thread_local char stamp[32];
  if (seconds != stampFor) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    stampFor = seconds;
  }
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ ", static_cast<int>(millis));
  std::string line;
  line.reserve(32 + text.size());
  line.append(stamp).append(fraction).append(text).push_back('\n');
  // One write per line, no lock and no stdio buffer: lines of many threads do not mix, and each is in
  // the file when its request is answered.
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

namespace {

std::string& answeredLine() {
  thread_local std::string line;
  return line;
}

}  // namespace

void logOnceAnswered(std::string text) {
  logAnswered();  // one left from a request before, should its answer have gone unlogged
  answeredLine() = std::move(text);
}

void logAnswered() {
  std::string& line = answeredLine();
  if (line.empty()) return;
  logLine(line);
  line.clear();
}

std::string maskPhone(const std::string& phone) {
  if (phone.size() < 8) return std::string(phone.size(), '*');
  std::string masked = phone;
  for (std::size_t i = masked.size() - 8; i < masked.size() - 4; ++i) masked[i] = '*';
  return masked;
}

}  // namespace cfserver
