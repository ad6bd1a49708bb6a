#pragma once

#include <string>

// The dictation settings handed to the speech service when a page's recording is recognised. Fixed
// for the life of the process.
class IATConfig final {
 public:
  static IATConfig& sharedInstance();

  // Longest dictation, ms.
  const std::string& speechTimeout() const { return speechTimeout_; }
  // Silence after speech that ends it, ms.
  const std::string& vadEos() const { return vadEos_; }
  // Silence before any speech that ends it, ms.
  const std::string& vadBos() const { return vadBos_; }
  // "1": punctuation in the text.
  const std::string& dot() const { return dot_; }
  // Hz, for recognition and for the recorder.
  const std::string& sampleRate() const { return sampleRate_; }
  const std::string& language() const { return language_; }

  IATConfig(const IATConfig&) = delete;
  IATConfig& operator=(const IATConfig&) = delete;

 private:
  IATConfig() = default;

  std::string speechTimeout_ = "60000";
  std::string vadEos_ = "10000";
  std::string vadBos_ = "10000";
  std::string dot_ = "1";
  std::string sampleRate_ = "16000";
  std::string language_ = "zh_cn";
};
