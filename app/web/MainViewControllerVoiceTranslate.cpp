// Recognition of a page's recording by the speech service. Only the named file is recognised: the
// live microphone stays off.
#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/search/RecordHelper.h"
#include "app/web/BridgeResult.h"
#include "app/web/IATConfig.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSFileManager.h"

namespace {

// Every "w" of every "cw" of every "ws", joined.
std::string plainText(const std::string& json) {
  // Parsing without exceptions: broken text gives a discarded value, which is no object and so
  // yields an empty string. Two segments whose words are "你" and "好" give "你好".
  const Value result = Value::parse(json, nullptr, false);
  std::string text;
  if (!result.is_object()) return text;
  const auto ws = result.find("ws");
  if (ws == result.end() || !ws->is_array()) return text;
  for (const Value& segment : *ws) {
    const auto cw = segment.is_object() ? segment.find("cw") : segment.end();
    // A segment of the wrong shape is skipped alone, so the words of the others are kept.
    if (!segment.is_object() || cw == segment.end() || !cw->is_array()) continue;
    for (const Value& word : *cw) {
      if (!word.is_object()) continue;
      const auto w = word.find("w");
      if (w != word.end() && w->is_string()) text += w->get<std::string>();
    }
  }
  return text;
}

}  // namespace

// Starts the recognition and returns; the text reaches the page later through onResults. A missing
// recording is answered with status OK and code -1, so the page must read the code.
void MainViewController::translateVoice_callback(const BridgeCommand& command) {
  const std::optional<std::string> localId = voiceFileOf(command, BridgeCommandStatus::OK);
  if (!localId) return;
  // Text and command are set before listening starts, because onResults appends to the one and
  // answers the other.
  voiceText_.clear();
  cmd_translateVoice_ = command;

  initRecognizer();
  if (!speechRecognizer_) {
    // No recognition service for this device: the page hears so instead of waiting for ever.
    cmd_translateVoice_.reset();
    answerNotAvailable(command);
    return;
  }
  speechRecognizer_->setDelegate(std::static_pointer_cast<SpeechRecognizerDelegate>(sharedMain()));
  speechRecognizer_->setParameter("json", SpeechRecognizer::kResultType);
  // Makes the recognizer take its sound from writeAudio below, so this must be set before
  // startListening.
  speechRecognizer_->setParameter(SpeechRecognizer::kAudioSourceWritten, SpeechRecognizer::kAudioSource);

  if (!speechRecognizer_->startListening()) {
    // Forgotten before the answer, so that a late result cannot answer the same command twice.
    cmd_translateVoice_.reset();
    answerNotAvailable(command);
    return;
  }
  const std::optional<Data> audio =
      NSFileManager::defaultManager().contentsAtPath(RecordHelper::getLocalFileFullPath(*localId));
  // A file that cannot be read is written as empty data, so the session is still brought to its
  // end by the next call.
  speechRecognizer_->writeAudio(audio ? *audio : Data());
  // Marks the end of the sound; it does not cancel, and results still come in afterwards.
  speechRecognizer_->stopListening();
}

// The recognizer's settings are applied again on each call, while the recorder is set up only
// once. The recognizer may still be null afterwards, which the caller has to check.
void MainViewController::initRecognizer() {
  if (!speechRecognizer_) speechRecognizer_ = SpeechRecognizer::sharedInstance();
  const IATConfig& config = IATConfig::sharedInstance();
  if (speechRecognizer_) {
    speechRecognizer_->setParameter("", SpeechRecognizer::kParams);
    speechRecognizer_->setParameter("iat", SpeechRecognizer::kDomain);
    speechRecognizer_->setDelegate(std::static_pointer_cast<SpeechRecognizerDelegate>(sharedMain()));
    speechRecognizer_->setParameter(config.speechTimeout(), SpeechRecognizer::kSpeechTimeout);
    speechRecognizer_->setParameter(config.vadEos(), SpeechRecognizer::kVadEos);
    speechRecognizer_->setParameter(config.vadBos(), SpeechRecognizer::kVadBos);
    speechRecognizer_->setParameter("20000", SpeechRecognizer::kNetTimeout);
    speechRecognizer_->setParameter(config.sampleRate(), SpeechRecognizer::kSampleRate);
    speechRecognizer_->setParameter(config.language(), SpeechRecognizer::kLanguage);
    speechRecognizer_->setParameter(config.dot(), SpeechRecognizer::kPunctuation);
  }
  if (!pcmRecorder_) {
    pcmRecorder_ = PcmRecorder::sharedInstance();
    pcmRecorder_->setDelegate(std::static_pointer_cast<PcmRecorderDelegate>(sharedMain()));
    // Taken from the same setting as the recognizer's rate, so both agree. Text that is no number
    // would give 0.
    pcmRecorder_->setSampleRate(std::atoi(config.sampleRate().c_str()));
    pcmRecorder_->setSaveAudioPath("");
  }
}

// The recognised JSON arrives as the keys of the first object in the array, not as its values;
// they are joined and then parsed. Parts are collected in voiceText_ until the last one, which
// sends the whole text.
void MainViewController::onResults(const Value& results, bool isLast) {
  std::string resultText;
  if (results.is_array() && !results.empty() && results[0].is_object()) {
    for (const auto& item : results[0].items()) resultText += item.key();
  }
  voiceText_ += plainText(resultText);
  if (!isLast || !cmd_translateVoice_) return;
  const BridgeCommand command = *cmd_translateVoice_;
  // Reset before answering, so a further last result finds no command and is not sent.
  cmd_translateVoice_.reset();
  answer(command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}, {"text", voiceText_}});
}

void MainViewController::onCompleted(const NSError* error) {
  if (error) ConsoleLog::write("recognition: " + error->localizedDescription);
}

void MainViewController::onEndOfSpeech() {
  if (pcmRecorder_) pcmRecorder_->stop();
  if (speechRecognizer_) speechRecognizer_->stopListening();
}

void MainViewController::onRecorderBuffer(const Data& buffer) {
  // A refused buffer ends the listening. The recording named by translateVoice does not come this
  // way, as it is written in one piece.
  if (speechRecognizer_ && !speechRecognizer_->writeAudio(buffer)) speechRecognizer_->stopListening();
}

void MainViewController::onRecorderError(const NSError&) {}
