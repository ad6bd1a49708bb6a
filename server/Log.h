#pragma once

#include <string>

// One line per event on standard error, with a UTC time stamp; safe from any thread.
// Bodies, passwords and tokens are never written here.
namespace cfserver {

void logLine(const std::string& text);
// Keeps the calling thread's line about the request it serves until logAnswered writes it, once the
// answer is sent: the answer then does not wait for the log file, whose every append takes a lock
// that all the workers share. Lines an answer stands on (a code sent, an object stored) go by logLine.
void logOnceAnswered(std::string text);
// Writes the line this thread keeps, if any: after its answer, or when the connection ended without it.
void logAnswered();
// "+8613812345678" as "+86138****5678", for lines that name a phone.
std::string maskPhone(const std::string& phone);

}  // namespace cfserver
