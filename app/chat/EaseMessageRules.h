#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/chat/EaseAtTarget.h"
#include "platform/foundation/Value.h"
#include "platform/photos/CameraDevice.h"
#include "platform/services/im/IMMessage.h"

// The chat screen's rules that need no screen: mentions, read acknowledgements, failure reports and
// the time-row test. Pure functions, any thread.
namespace EaseMessageRules {

// The kit text that mentions everybody ("group.atAll").
std::string atAllText();

// The mentions of a text: nothing for a text shorter than two characters, ["all"] when an "@" is
// followed by the all-text (any case), else the ids of the targets whose id or nickname follows an
// "@" in the text, in text order; each matched target leaves `targets`.
std::optional<std::vector<std::string>> searchAtTargets(const std::string& text, std::vector<EaseAtTarget>& targets,
                                                        const std::string& allText);

// The ext of a group text's mentions, or none.
std::optional<Value> atListExt(const std::optional<std::vector<std::string>>& ids);

struct ReadAckContext {
  std::string currentUser;
  bool applicationInBackground = false;
  bool screenShown = false;
};
// Whether a received one-to-one message is due a read acknowledgement: pictures, videos and voices
// only once opened (`read`).
bool shouldSendHasReadAck(const IMMessage& message, bool read, const ReadAckContext& context);

// The extra of a send failure's report by the body kind, none for other kinds.
std::optional<Value> sendFailureExtra(const IMMessage& message);

// A time row goes before a message more than 60 s from the tag, or whenever the tag is below 0.
bool needsTimeRow(double tagMilliseconds, std::int64_t timestampMilliseconds);

// The microphone's authorisation as the audio session reports it.
AVAuthorizationStatus microphoneAuthorizationStatus();
// Only a denial is refused; a restricted microphone is tried and fails to start.
bool microphoneRefused(AVAuthorizationStatus status);

}  // namespace EaseMessageRules
