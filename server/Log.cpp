#include "server/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

namespace cfserver {

namespace {

// Bytes of a valid UTF-8 sequence starting at `at`, or 0.
std::size_t utf8Sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  const unsigned char lead = byte(at);
  const auto continues = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  if (lead >= 0xC2 && lead <= 0xDF) return continues(at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continues(at + 1, low, high) && continues(at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(at + 1, low, high) && continues(at + 2) && continues(at + 3) ? 4 : 0;
  }
  return 0;
}

// The code point of a valid sequence of `length` bytes at `at`.
char32_t codePoint(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  if (length == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (length == 3) return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
}

// Characters a reader of the log may take for the end of a line (NEL and the other C1 controls, the
// line and paragraph separators), or that reorder or hide what a line shows (the direction and
// zero-width controls): a line holding one could be read as two, or as another.
bool unprintable(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// Where the log is rotated: the file standard error was opened on, its size as written here.
struct Rotation {
  std::string path;
  std::atomic<std::uint64_t> limit{0};  // 0: never
  std::atomic<std::uint64_t> size{0};
  std::mutex mutex;
} rotation;

void rotate() {
  // One thread moves the file; the others go on writing to the old one or the new one meanwhile.
  std::unique_lock<std::mutex> lock(rotation.mutex, std::try_to_lock);
  if (!lock.owns_lock() || rotation.size.load() < rotation.limit.load()) return;
  const std::string old = rotation.path + ".1";
  if (::rename(rotation.path.c_str(), old.c_str()) != 0) {
    rotation.limit = 0;  // a folder it may not write in: the log is left as it is
    return;
  }
  const int fresh = ::open(rotation.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fresh < 0) {
    ::rename(old.c_str(), rotation.path.c_str());
    rotation.limit = 0;
    return;
  }
  ::dup2(fresh, STDERR_FILENO);
  ::close(fresh);
  rotation.size = 0;
}

}  // namespace

std::size_t appendPrintable(std::string& line, std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = 0;
  while (at < text.size() && line.size() < limit) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      line += static_cast<char>(byte);
      ++at;
    } else if (const std::size_t length = byte >= 0x80 ? utf8Sequence(text, at) : 0;
               length > 0 && !unprintable(codePoint(text, at, length))) {
      line.append(text, at, length);
      at += length;
    } else {
      line.append("\\x").push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 0x0F]);
      ++at;
    }
  }
  return at;
}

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
  line.reserve(64 + std::min(text.size(), kMaxLogLine));
  line.append(stamp).append(fraction);
  const std::size_t taken = appendPrintable(line, text, kMaxLogLine);
  if (taken < text.size()) line.append(" [" + std::to_string(text.size() - taken) + " bytes more]");
  line.push_back('\n');
  // One write per line, no lock and no stdio buffer: lines of many threads do not mix, and each is in
  // the file when its request is answered.
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
  const std::uint64_t limit = rotation.limit.load(std::memory_order_relaxed);
  if (limit != 0 && rotation.size.fetch_add(written, std::memory_order_relaxed) + written >= limit) rotate();
}

void rotateLogPast(std::uint64_t bytes) {
  struct stat about {};
  if (::fstat(STDERR_FILENO, &about) != 0 || !S_ISREG(about.st_mode)) return;  // a pipe or terminal: its reader's
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/fd/2", path, sizeof path - 1);
  if (length <= 0 || path[0] != '/') return;
  rotation.path.assign(path, static_cast<std::size_t>(length));
  rotation.size = static_cast<std::uint64_t>(about.st_size);
  rotation.limit = bytes;
  if (rotation.size >= bytes) rotate();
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
