#pragma once

#include <string>

// One line per event on standard error, with a UTC time stamp; safe from any thread.
// Bodies, passwords and tokens are never written here.
namespace cfserver {

void logLine(const std::string& text);
// "+8613812345678" as "+86138****5678", for lines that name a phone.
std::string maskPhone(const std::string& phone);

}  // namespace cfserver
