#include "server/Log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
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

}  // namespace

void appendPrintable(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < text.size();) {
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
  line.reserve(32 + text.size());
  line.append(stamp).append(fraction);
  appendPrintable(line, text);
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
