#pragma once

#include <string>
#include <string_view>

// One line per event on standard error, with a UTC time stamp; safe from any thread.
// Bodies, passwords and tokens are never written here.
namespace cfserver {

// Writes the line; whatever it holds that is not printable UTF-8 (a line break a client put in its
// path, say, which would forge a line of its own; any line separator, C1 control or direction
// control) is written as \xNN a byte, and a backslash as \x5c.
void logLine(const std::string& text);
// `text` appended to `line` as logLine writes it.
void appendPrintable(std::string& line, std::string_view text);
// Keeps the calling thread's line about the request it serves until logAnswered writes it, once the
// answer is sent: the answer then does not wait for the log file, whose every append takes a lock
// that all the workers share. Lines an answer stands on (a code sent, an object stored) go by logLine.
void logOnceAnswered(std::string text);
// Writes the line this thread keeps, if any: after its answer, or when the connection ended without it.
void logAnswered();
// "+8613812345678" as "+86138****5678", for lines that name a phone.
std::string maskPhone(const std::string& phone);

}  // namespace cfserver
