#pragma once

#include <mutex>
#include <string>

// The speech-recognition kit's start-up: the parameter text it is created with ("appid=..."), kept
// for the recognisers made later. Recognition itself is not here.
class SpeechUtility final {
 public:
  static SpeechUtility& sharedInstance();

  // false for an empty text.
  bool createUtility(const std::string& parameters);
  std::string parameters() const;
  // The value of one "name=value" pair of the parameters ("," between pairs); "" when absent.
  std::string parameter(const std::string& name) const;

  void reset();

 private:
  SpeechUtility() = default;
  mutable std::mutex mutex_;
  std::string parameters_;
};
