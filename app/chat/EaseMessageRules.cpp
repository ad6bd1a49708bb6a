/*
 * Works out mentions, read acknowledgements, failure reports, time rows and microphone access from
 * the values passed in, apart from the localized text and the audio session's permission. The
 * result of searchAtTargets has the form atListExt takes, including its empty and "all" cases. No
 * state is kept between calls, but searchAtTargets shortens the caller's target list.
 */
#include "app/chat/EaseMessageRules.h"

#include <algorithm>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSStringUtf16.h"

namespace EaseMessageRules {

std::string atAllText() { return ChatKitResources::localizedString("group.atAll"); }

namespace {

std::string asciiLower(std::string text) {
  // Only A to Z are changed. All other bytes pass through, so multi-byte UTF-8 characters such as
  // Chinese text stay intact.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

bool beginsWithIgnoringCase(const std::string& piece, const std::string& prefix) {
  return asciiLower(piece).rfind(asciiLower(prefix), 0) == 0;
}

// Always returns at least one piece, and neighbouring signs give empty ones: "@bob@" becomes "",
// "bob" and "". The caller skips the empty pieces.
std::vector<std::string> splitAtSigns(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find('@', start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return pieces;
}

}  // namespace

std::optional<std::vector<std::string>> searchAtTargets(const std::string& text, std::vector<EaseAtTarget>& targets,
                                                        const std::string& allText) {
  if (NSStringUtf16::length(text) < 2) return std::nullopt;
  std::vector<std::string> result;
  const std::vector<std::string> pieces = splitAtSigns(text);
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    // Tested before the single targets and ends the search, so ids collected from earlier pieces
    // are dropped in favour of "all".
    if (!allText.empty() && beginsWithIgnoringCase(piece, allText)) return std::vector<std::string>{"all"};
    for (auto target = targets.begin(); target != targets.end(); ++target) {
      // An empty id would count as a prefix of every piece, so such targets are passed over; the
      // nickname test below guards against the same thing.
      if (target->userId.empty()) continue;
      const bool byId = piece.rfind(target->userId, 0) == 0;
      const bool byName = !target->nickname.empty() && piece.rfind(target->nickname, 0) == 0;
      if (byId || byName) {
        result.push_back(target->userId);
        // The id is copied out before the erase, and the break must follow because erase
        // invalidates the loop's iterator. Each entry serves one mention, so naming someone twice
        // needs two entries.
        targets.erase(target);
        break;
      }
    }
  }
  return result;
}

std::optional<Value> atListExt(const std::optional<std::vector<std::string>>& ids) {
  if (!ids || ids->empty()) return std::nullopt;
  for (const std::string& id : *ids) {
    // One "all" in any case replaces the whole list with a plain string. Otherwise the ids stay an
    // array, so u1 and u2 give em_at_list ["u1", "u2"].
    if (asciiLower(id) == "all") return Value{{"em_at_list", "all"}};
  }
  Value list = Value::array();
  for (const std::string& id : *ids) list.push_back(id);
  return Value{{"em_at_list", list}};
}

bool shouldSendHasReadAck(const IMMessage& message, bool read, const ReadAckContext& context) {
  if (message.chatType() != IMMessage::Chat) return false;
  if (message.isReadAcked()) return false;
  if (message.from() == context.currentUser) return false;
  if (context.applicationInBackground || !context.screenShown) return false;
  const int kind = message.body().type;
  const bool opened = kind == IMMessageBody::Image || kind == IMMessageBody::Video || kind == IMMessageBody::Voice;
  // A text with read false is acknowledged as soon as the screen is shown, while an unread picture
  // has to wait.
  return !opened || read;
}

std::optional<Value> sendFailureExtra(const IMMessage& message) {
  const IMMessageBody body = message.body();
  switch (body.type) {
    case IMMessageBody::Text:
      return Value{{"message_type", "文本"},
                   {"message_content", EaseConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value(body.text))}};
    case IMMessageBody::Image: return Value{{"message_type", "图片"}, {"message_content", "图片"}};
    case IMMessageBody::Voice: return Value{{"message_type", "语音"}, {"message_content", "语音"}};
    default: return std::nullopt;
  }
}

bool needsTimeRow(double tagMilliseconds, std::int64_t timestampMilliseconds) {
  // The gap counts in both directions. With a tag of 100000, a timestamp of 160000 gives exactly
  // -60 and no row, while 161000 gives -61 and a row.
  const double gap = (tagMilliseconds - static_cast<double>(timestampMilliseconds)) / 1000.0;
  return tagMilliseconds < 0 || gap > 60 || gap < -60;
}

AVAuthorizationStatus microphoneAuthorizationStatus() {
  switch (AVAudioSession::sharedInstance().recordPermission()) {
    case AVAudioSessionRecordPermission::Granted: return AVAuthorizationStatusAuthorized;
    case AVAudioSessionRecordPermission::Denied: return AVAuthorizationStatusDenied;
    // Whatever is neither granted nor denied counts as not determined, which microphoneRefused
    // lets through.
    default: return AVAuthorizationStatusNotDetermined;
  }
}

bool microphoneRefused(AVAuthorizationStatus status) {
  return status == AVAuthorizationStatusDenied;
}

}  // namespace EaseMessageRules
