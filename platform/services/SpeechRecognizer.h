#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/ValueFwd.h"

// What a recognition session tells its delegate, on the main thread.
class SpeechRecognizerDelegate {
 public:
  virtual ~SpeechRecognizerDelegate() = default;
  // `results` is an array of dictionaries whose keys are result texts (JSON when the result type
  // is "json"); `isLast` marks the session's final results.
  virtual void onResults(const Value& results, bool isLast) = 0;
  // The session is over; null when it ended normally.
  virtual void onCompleted(const NSError* error) = 0;
  virtual void onBeginOfSpeech() {}
  virtual void onEndOfSpeech() {}
};

// What turns a session's audio into text: the recognition service's connection, or a local
// recogniser. Nothing is installed unless a deployment (or a test) gives one.
class SpeechRecognitionEngine {
 public:
  struct Outcome {
    // Partial results in order, each one result text.
    std::vector<std::string> results;
    std::optional<NSError> error;
  };
  virtual ~SpeechRecognitionEngine() = default;
  virtual bool supportsLanguage(const std::string& language) const = 0;
  // The whole audio of a session (16-bit samples, one channel, at the "sample_rate" parameter) with
  // the session's parameters. Runs on a worker thread.
  virtual Outcome recognize(const std::map<std::string, std::string>& parameters, const Data& audio) = 0;
};

// The speech service's recogniser: parameters as texts, a session of written audio, results to the
// delegate. Main thread.
class SpeechRecognizer final : public std::enable_shared_from_this<SpeechRecognizer> {
 public:
  // Parameter keys. Setting "" for kParams clears every parameter.
  static constexpr const char* kParams = "params";
  static constexpr const char* kDomain = "domain";
  static constexpr const char* kResultType = "result_type";
  static constexpr const char* kAudioSource = "audio_source";
  static constexpr const char* kSpeechTimeout = "speech_timeout";
  static constexpr const char* kVadEos = "vad_eos";
  static constexpr const char* kVadBos = "vad_bos";
  static constexpr const char* kNetTimeout = "net_timeout";
  static constexpr const char* kSampleRate = "sample_rate";
  static constexpr const char* kLanguage = "language";
  static constexpr const char* kPunctuation = "punctuation";
  // The audio source whose audio the application writes in.
  static constexpr const char* kAudioSourceWritten = "-1";

  // The process's recogniser; null when no recognition engine is installed.
  static std::shared_ptr<SpeechRecognizer> sharedInstance();
  // System: installs (or, with null, removes) the engine; a new engine gets a new recogniser.
  static void setEngine(std::shared_ptr<SpeechRecognitionEngine> engine);

  bool setParameter(const std::string& value, const std::string& key);
  std::string parameter(const std::string& key) const;
  std::shared_ptr<SpeechRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SpeechRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Begins a session of written audio. False while a session runs, when the audio source is not
  // kAudioSourceWritten (this kit records nothing itself) or the engine lacks the language.
  bool startListening();
  // False outside a session.
  bool writeAudio(const Data& audio);
  // Ends the session's audio: recognition runs, then the delegate hears the results and the end.
  void stopListening();
  // Ends the session with nothing reported.
  void cancel();
  bool isListening() const { return listening_; }

 private:
  explicit SpeechRecognizer(std::shared_ptr<SpeechRecognitionEngine> engine) : engine_(std::move(engine)) {}

  std::shared_ptr<SpeechRecognitionEngine> engine_;
  std::map<std::string, std::string> parameters_;
  std::weak_ptr<SpeechRecognizerDelegate> delegate_;
  bool listening_ = false;
  Data audio_;
  // Counts sessions, so that results of a cancelled one are dropped.
  unsigned long session_ = 0;
};
