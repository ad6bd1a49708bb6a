/*
 * Runs speech sessions over an installed engine: audio is collected while listening, recognised on
 * a worker after stopListening, and reported to the delegate on the main queue. A session number
 * ties each answer to the session it came from, so late answers can be recognised and dropped. The
 * engine and the shared recogniser are globals under one mutex; the recogniser's own members have
 * no lock and rely on the main thread.
 */
#include "platform/services/SpeechRecognizer.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/DispatchQueue.h"

namespace {

std::mutex gMutex;
std::shared_ptr<SpeechRecognitionEngine> gEngine;
std::shared_ptr<SpeechRecognizer> gShared;

}  // namespace

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::sharedInstance() {
  std::lock_guard lock(gMutex);
  if (!gEngine) return nullptr;
  if (!gShared) gShared = std::shared_ptr<SpeechRecognizer>(new SpeechRecognizer(gEngine));
  return gShared;
}

void SpeechRecognizer::setEngine(std::shared_ptr<SpeechRecognitionEngine> engine) {
  std::lock_guard lock(gMutex);
  gEngine = std::move(engine);
  // The next sharedInstance() builds a recogniser for the new engine, with no parameters set.
  // Whoever still holds the old one keeps it working with the old engine.
  gShared.reset();
}

bool SpeechRecognizer::setParameter(const std::string& value, const std::string& key) {
  if (key.empty()) return false;
  // "params" is never stored as a parameter: an empty value clears the map, any other leaves it
  // unchanged.
  if (key == kParams) {
    if (value.empty()) parameters_.clear();
    return true;
  }
  parameters_[key] = value;
  return true;
}

std::string SpeechRecognizer::parameter(const std::string& key) const {
  const auto it = parameters_.find(key);
  return it == parameters_.end() ? "" : it->second;
}

bool SpeechRecognizer::startListening() {
  // The audio source has to be set beforehand; an unset one reads as "" and is refused.
  if (listening_ || parameter(kAudioSource) != kAudioSourceWritten) return false;
  if (!engine_->supportsLanguage(parameter(kLanguage))) return false;
  listening_ = true;
  audio_.clear();
  // A new number also discards answers still on their way from the previous session.
  ++session_;
  return true;
}

bool SpeechRecognizer::writeAudio(const Data& audio) {
  if (!listening_) return false;
  audio_.insert(audio_.end(), audio.begin(), audio.end());
  return true;
}

void SpeechRecognizer::stopListening() {
  if (!listening_) return;
  listening_ = false;
  // The queued work holds the recogniser weakly, so it does not prolong its life, while the engine
  // is held strongly and the parameters are copied. Later changes to either do not reach this
  // recognition.
  std::weak_ptr<SpeechRecognizer> weak = weak_from_this();
  // The service answers later, like a remote one: recognition on a worker, results on the main queue.
  DispatchQueue::global().async([weak, engine = engine_, parameters = parameters_, audio = std::move(audio_),
                                 session = session_] {
    SpeechRecognitionEngine::Outcome outcome = engine->recognize(parameters, audio);
    DispatchQueue::main().async([weak, outcome = std::move(outcome), session] {
      auto self = weak.lock();
      // If session 1 is stopped and then cancelled, the number is 2 by the time its answer
      // arrives, and nothing is reported.
      if (!self || self->session_ != session) return;
      auto delegate = self->delegate_.lock();
      if (!delegate) return;
      delegate->onEndOfSpeech();
      if (outcome.error) {
        // The pointer refers to the captured outcome and is valid only during this call. Results
        // that came with an error are not delivered.
        delegate->onCompleted(&*outcome.error);
        return;
      }
      // Without any text the delegate still gets one call marked last.
      if (outcome.results.empty()) delegate->onResults(Value::array(), true);
      for (std::size_t i = 0; i < outcome.results.size(); ++i) {
        delegate->onResults(Value::array({Value::object({{outcome.results[i], ""}})}), i + 1 == outcome.results.size());
      }
      delegate->onCompleted(nullptr);
    });
  });
  // The audio was moved into the task; clearing gives the moved-from buffer a definite state
  // again.
  audio_.clear();
}

void SpeechRecognizer::cancel() {
  listening_ = false;
  audio_.clear();
  ++session_;
}
