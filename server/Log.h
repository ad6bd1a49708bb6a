#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One line per event on standard error, with a UTC time stamp; safe from any thread.
// Bodies, passwords and tokens are never written here.
namespace cfserver {

// Writes the line; whatever it holds that is not printable UTF-8 (a line break a client put in its
// path, say, which would forge a line of its own; any line separator, C1 control or direction
// control) is written as \xNN a byte, and a backslash as \x5c.
void logLine(const std::string& text);
// `text` appended to `line` as logLine writes it, while `line` is shorter than `limit`; how many
// bytes of `text` were taken.
std::size_t appendPrintable(std::string& line, std::string_view text, std::size_t limit = std::string::npos);
// A line is cut once it is this long, and says how many bytes were left out: a client's 8 KiB path
// does not make an 8 KiB line.
inline constexpr std::size_t kMaxLogLine = 1024;
// Once the log on standard error, when it is a file, passes `bytes`, it is moved to FILE.1 (the one
// before dropped) and a new FILE begun; the log then holds twice that at most. Called once, at start.
void rotateLogPast(std::uint64_t bytes);
// Keeps the calling thread's line about the request it serves until logAnswered writes it, once the
// answer is sent: the answer then does not wait for the log file, whose every append takes a lock
// that all the workers share. Lines an answer stands on (a code sent, an object stored) go by logLine.
void logOnceAnswered(std::string text);
// Writes the line this thread keeps, if any: after its answer, or when the connection ended without it.
void logAnswered();
// "+8613812345678" as "+86138****5678", for lines that name a phone.
std::string maskPhone(const std::string& phone);

}  // namespace cfserver
