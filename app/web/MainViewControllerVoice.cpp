// The page's voice recordings: recording, playing back (from MP3 copies), pausing, stopping and
// the end-of-playback answer.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/ConsoleLog.h"
#include "app/core/SafeArea.h"
#include "app/core/Utility.h"
#include "app/search/RecordHelper.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIDevice.h"

namespace {

// Ties the alert to its answer: startRecord_callback sets this tag, and the delegate ignores
// alerts that carry another one.
constexpr long kMicrophoneAlertTag = 2000;
constexpr const char* kNoVoiceFile = "localId为空或者找不到音频文件";

// Shared success answer for starting a recording and for playing, pausing and stopping playback. A
// finished recording builds its own, because it must add the "localId".
const Value kVoiceOK = {{"code", 0}, {"message", ""}};

// Its "设置" opens the microphone settings.
class MicrophoneAlertAnswer final : public UIAlertViewDelegate {
 public:
  // Index 0 is the cancel button, so 1 is the first of the other titles.
  void alertViewClickedButtonAtIndex(UIAlertView& alert, long buttonIndex) override {
    if (alert.tag() == kMicrophoneAlertTag && buttonIndex == 1) Utility::openMicroPhoneSetting();
  }
};

// A missing key gives an empty string. voiceFileOf answers that like a missing file, while
// pauseOrStopVoice simply finds no player for it.
std::string localIdOf(const Value& argument) {
  const auto it = argument.find("localId");
  return it == argument.end() ? "" : Utility::noneNullString(*it);
}

// A failure is only logged and the caller goes on; whether sound really works shows in the later
// result of record() or play(). The session is not activated when the category was refused.
void setAudioCategory(const char* category) {
  auto& session = AVAudioSession::sharedInstance();
  if (!session.setCategory(category) || !session.setActive(true)) {
    ConsoleLog::write(std::string("audio session: ") + category + " failed");
  }
}

}  // namespace

// Gives back the id only when its file exists. On nullopt the command has already been answered,
// so the caller must just return. The status for a missing file is the caller's choice: playVoice
// sends Error, translateVoice sends OK, and both carry code -1 in the message.
std::optional<std::string> MainViewController::voiceFileOf(const BridgeCommand& command,
                                                           BridgeCommandStatus missingStatus) {
  const Value argument = command.argumentAtIndex(0);
  if (!argument.is_object()) {
    sendParamErrorToCordova(command);
    return std::nullopt;
  }
  const std::string localId = localIdOf(argument);
  // Only a recording's own name is joined to the folder; any other text is refused, never a path.
  if (!localId.empty() && !RecordHelper::isVoiceLocalId(localId)) {
    sendParamErrorToCordova(command);
    return std::nullopt;
  }
  // An empty id passed the form check above on purpose and gets the "no file" answer here instead
  // of a parameter error. It is tested first, so the folder itself is never taken for a recording.
  if (localId.empty() || !NSFileManager::defaultManager().fileExistsAtPath(RecordHelper::getLocalFileFullPath(localId))) {
    answer(command, missingStatus, Value{{"code", -1}, {"message", kNoVoiceFile}});
    return std::nullopt;
  }
  return localId;
}

void MainViewController::startRecord_callback(const BridgeCommand& command) {
  auto& session = AVAudioSession::sharedInstance();
  // Asks the user on a first use; this call goes on with what is known now.
  session.requestRecordPermission([](bool) {});
  // Everything but Granted stops here, including a question the user has not answered yet; the
  // page has to call again once access is given.
  if (session.recordPermission() != AVAudioSessionRecordPermission::Granted) {
    // Held in a member because the tap comes after this method has returned; made once and used
    // again for later alerts.
    if (!microphoneAlertAnswer_) microphoneAlertAnswer_ = std::make_shared<MicrophoneAlertAnswer>();
    auto alert = UIAlertView::create("麦克风不可用", "请在iPhone的“设置－隐私－麦克风”选项中，允许岚拓澄帆访问麦克风。",
                                     microphoneAlertAnswer_, "取消", {"设置"});
    alert->setTag(kMicrophoneAlertTag);
    alert->show();
    answer(command, BridgeCommandStatus::Error, Value{{"code", -1}, {"message", "麦克风不可用"}});
    return;
  }
  // Kept because the dictation panel reports long after this call has ended: close_click and
  // send_click answer this stored command. A newer startRecord overwrites it.
  cmd_record_ = command;
  // Dictation: the panel answers this command when the user sends or closes it.
  const Value argument = command.argumentAtIndex(0);
  // Only the boolean true opens the panel; the string "true" or the number 1 compares unequal and
  // starts an ordinary recording.
  if (argument.is_object() && argument.contains("voiceInput") && argument["voiceInput"] == true) {
    showVoiceInputView();
    return;
  }
  setAudioCategory(AVAudioSessionCategoryPlayAndRecord);
  // The id is also the file name, and it is what stopRecord finally hands to the page.
  audioLocalId_ = RecordHelper::newVoiceLocalId();

  // The samples are the MP3 encoder's input: 16-bit integers, little-endian, one channel, 16 kHz.
  AVAudioRecordSettings settings;
  // These values must change together with the encoder. At 16,000 samples of 2 bytes each, a
  // ten-second recording holds 320,000 bytes of samples.
  settings.formatID = AVAudioFormat::LinearPCM;
  settings.sampleRate = 16000;
  settings.numberOfChannels = 1;
  settings.linearPCMBitDepth = 16;
  settings.linearPCMIsFloat = false;
  settings.linearPCMIsBigEndian = false;
  settings.encoderQuality = AVAudioQualityHigh;
  NSError error;
  // Replacing recorder_ does not disturb a recording that is still finishing, since its entry in
  // cmd_stopRecord_ holds the older recorder.
  recorder_ = AVAudioRecorder::create(RecordHelper::getLocalFileFullPath(audioLocalId_), settings, &error);
  if (!recorder_) {
    answer(command, BridgeCommandStatus::Error, Value{{"code", -1}, {"message", error.localizedDescription}});
    return;
  }
  recorder_->setDelegate(std::static_pointer_cast<AVAudioRecorderDelegate>(sharedMain()));
  if (!recorder_->prepareToRecord()) {
    answer(command, BridgeCommandStatus::Error, Value{{"code", -1}, {"message", "prepareToRecord failed"}});
    return;
  }
  // A microphone that cannot be opened records nothing: the page is told so, not "started".
  if (!recorder_->record()) {
    answer(command, BridgeCommandStatus::Error, Value{{"code", -1}, {"message", "record failed"}});
    return;
  }
  // Set only after record() has succeeded, because stopRecord_callback relies on it to tell a
  // running recording from a prepared one.
  isStartRecord_ = true;
  answer(command, BridgeCommandStatus::OK, kVoiceOK);
}

// Does not report success itself: the page gets its answer from audioRecorderDidFinishRecording,
// once the recorder has finished with the file.
void MainViewController::stopRecord_callback(const BridgeCommand& command) {
  // Without a recording there is nothing to stop and nothing more to answer.
  if (!isStartRecord_ || !recorder_) {
    answer(command, BridgeCommandStatus::Error, Value{{"code", 0}, {"message", "没有开始录音"}});
    return;
  }
  // Cleared at once, so a second stopRecord is refused while the first still waits for its end.
  isStartRecord_ = false;
  // Must be stored before stop(): the finish callback looks the recorder up in this list, and
  // without an entry the page would get no answer. The entry also keeps the id that belongs to
  // this recorder, as a new startRecord changes audioLocalId_.
  cmd_stopRecord_.push_back({recorder_, audioLocalId_, command});
  recorder_->stop();
}

// Several stops can be pending, so the entry is found by the recorder's address. A recorder
// without an entry was not stopped by the page and is ignored. The success flag is not used; the
// content of the file decides.
void MainViewController::audioRecorderDidFinishRecording(AVAudioRecorder& recorder, bool) {
  const auto pending = std::find_if(cmd_stopRecord_.begin(), cmd_stopRecord_.end(),
                                    [&](const PendingStop& stop) { return stop.recorder.get() == &recorder; });
  if (pending == cmd_stopRecord_.end()) return;
  // Copied, because erasing the entry would leave a reference to it dangling while the answer
  // still needs its id and command.
  const PendingStop stop = *pending;
  cmd_stopRecord_.erase(pending);
  // A microphone that gave only silence (a machine without one) recorded nothing: the page is told
  // so and gets no recording to play or upload.
  if (!RecordHelper::holdsSound(stop.localId)) {
    NSFileManager::defaultManager().removeItemAtPath(RecordHelper::getLocalFileFullPath(stop.localId));
    answer(stop.command, BridgeCommandStatus::Error, Value{{"code", -1}, {"message", RecordHelper::kNothingRecorded}});
    return;
  }
  answer(stop.command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}, {"localId", stop.localId}});
}

void MainViewController::showVoiceInputView() {
  // One panel at a time: a newer startRecord takes the place of the older one.
  if (auto shown = voiceInputView_.lock()) shown->removeFromSuperview();
  const CGRect bounds = view()->bounds();
  constexpr double kPanelHeight = 220;
  // Above the home indicator.
  const double top = bounds.size.height - SafeArea::homeBandIn(*view()) - kPanelHeight;
  // With a view 844 high and a home band of 34, the panel's top is 844 - 34 - 220 = 590.
  auto panel = VoiceInputView::create(CGRectMake(0, top, bounds.size.width, kPanelHeight));
  panel->setDelegate(std::static_pointer_cast<VoiceInputViewDelegate>(sharedMain()));
  view()->addSubview(panel);
  // Only a weak reference: the view tree keeps the panel alive, so after the panel has gone lock()
  // gives null and nothing is removed twice.
  voiceInputView_ = panel;
}

// Same status as send_click, so the page can tell closing from sending only by the content of dic.
// Without an earlier startRecord nothing is answered.
void MainViewController::close_click(const Value& dic) {
  if (cmd_record_) answer(*cmd_record_, BridgeCommandStatus::OK, dic);
}

void MainViewController::send_click(const Value& dic) {
  if (cmd_record_) answer(*cmd_record_, BridgeCommandStatus::OK, dic);
}

// The first play of a recording makes an MP3 copy and a player; later plays find that player in
// arr_player_ and skip the conversion.
void MainViewController::playVoice_callback(const BridgeCommand& command) {
  const std::optional<std::string> localId = voiceFileOf(command, BridgeCommandStatus::Error);
  if (!localId) return;
  UIDevice::currentDevice().setProximityMonitoringEnabled(true);
  setAudioCategory(AVAudioSessionCategoryPlayback);

  for (VoicePlayer& entry : arr_player_) {
    if (entry.localId != *localId) continue;
    // Rewinds before playing, so a paused recording starts from the beginning rather than going on
    // where it was. Stopping alone would keep the position.
    entry.player->stop();
    entry.player->setCurrentTime(0);
    entry.player->prepareToPlay();
    if (!entry.player->play()) {
      answer(command, BridgeCommandStatus::Error, Value{{"code", -2}, {"message", "播放失败"}});
      return;
    }
    answer(command, BridgeCommandStatus::OK, kVoiceOK);
    return;
  }

  // An empty name means the copy could not be made; no player is then tried and the page gets code
  // -2.
  const std::string mp3 = RecordHelper::audio_PCMtoMP3(*localId);
  auto created = mp3.empty() ? nullptr : AVAudioPlayer::create(RecordHelper::getLocalFileFullPath(mp3), nullptr);
  if (!created) {
    answer(command, BridgeCommandStatus::Error, Value{{"code", -2}, {"message", "播放失败"}});
    return;
  }
  created->setNumberOfLoops(0);
  created->setDelegate(std::static_pointer_cast<AVAudioPlayerDelegate>(sharedMain()));
  player_ = created;
  created->prepareToPlay();
  if (!created->play()) {
    answer(command, BridgeCommandStatus::Error, Value{{"code", -2}, {"message", "播放失败"}});
    return;
  }
  // Added only after play() has succeeded. As the loop above returns for a known id, the list
  // holds at most one player for each recording.
  arr_player_.push_back({created, *localId});
  answer(command, BridgeCommandStatus::OK, kVoiceOK);
}

void MainViewController::pauseVoice_callback(const BridgeCommand& command) { pauseOrStopVoice(command, false); }

void MainViewController::stopVoice_callback(const BridgeCommand& command) { pauseOrStopVoice(command, true); }

// Players stay in arr_player_ after either action, ready for the next playVoice. An id that
// matches no player changes no playback and is still answered with OK.
void MainViewController::pauseOrStopVoice(const BridgeCommand& command, bool stop) {
  const Value argument = command.argumentAtIndex(0);
  if (!argument.is_object()) return sendParamErrorToCordova(command);
  UIDevice::currentDevice().setProximityMonitoringEnabled(false);
  const std::string localId = localIdOf(argument);
  for (VoicePlayer& entry : arr_player_) {
    if (entry.localId != localId) continue;
    if (stop) {
      entry.player->stop();
    } else {
      entry.player->pause();
    }
  }
  answer(command, BridgeCommandStatus::OK, kVoiceOK);
}

// Nothing is answered now; the command waits for the next successful end of playback. Only one is
// kept, so a newer request replaces the older.
void MainViewController::onVoicePlayEnd_callback(const BridgeCommand& command) { cmd_onVoicePlayEnd_ = command; }

void MainViewController::audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) {
  if (!successfully) return;
  // By index: an answer may reach a page that plays another recording at once.
  for (std::size_t i = 0; i < arr_player_.size(); ++i) {
    // A copy, since an answer that starts another recording may grow arr_player_ and move its
    // entries, which would break a reference.
    const VoicePlayer entry = arr_player_[i];
    if (entry.player.get() == &player) {
      UIDevice::currentDevice().setProximityMonitoringEnabled(false);
      if (cmd_onVoicePlayEnd_) {
        // Answered once: the page asks again for the next end.
        const BridgeCommand command = *cmd_onVoicePlayEnd_;
        // Cleared before the answer goes out; the other way round, a request the page makes in
        // response could be wiped.
        cmd_onVoicePlayEnd_.reset();
        answer(command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}, {"localId", entry.localId}});
      }
    } else if (entry.player->isPlaying()) {
      UIDevice::currentDevice().setProximityMonitoringEnabled(true);
    }
  }
}
