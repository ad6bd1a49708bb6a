/*
 * Holds the kit's start-up text for the process and looks up single values in it. The mutex guards
 * the text, and readers work on a copy.
 */
#include "platform/services/SpeechUtility.h"

#include <sstream>

SpeechUtility& SpeechUtility::sharedInstance() {
  static SpeechUtility utility;
  return utility;
}

bool SpeechUtility::createUtility(const std::string& parameters) {
  if (parameters.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_ = parameters;
  return true;
}

std::string SpeechUtility::parameters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_;
}

// Calls parameters() without holding the mutex, as that locks it itself. The first match wins and
// only the first '=' splits: "a=1,b=x=y" gives "x=y" for "b".
std::string SpeechUtility::parameter(const std::string& name) const {
  std::istringstream pairs(parameters());
  std::string pair;
  while (std::getline(pairs, pair, ',')) {
    const auto eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return "";
}

void SpeechUtility::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_.clear();
}
