/*
 * Runs one spoken search from the microphone to the result screen. presentFrom() checks the
 * permission and shows the screen, whose viewDidLoad() sets up the shared recogniser and starts
 * listening at once. Microphone buffers then pass through onRecorderBuffer() to the recogniser and
 * to activity_, which decides when silence ends the dictation. Recognised text gathers in
 * textViewValue_ until the last report, which pushes the search screen on the opener's stack and
 * dismisses this one. Recogniser and recorder are shared objects, so viewWillDisappear() stops
 * both and gives up the recogniser's delegate.
 */
#include "app/search/VoiceController.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/SafeArea.h"
#include "app/core/Utility.h"
#include "app/search/SpectrumView.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSTimer.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

std::shared_ptr<UIButton> textButton(const std::string& title, const CGRect& frame) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor(0.07, 0.54, 0.95, 1), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  return button;
}

// Answers the microphone alert of every opener: "设置" opens the application's settings.
class MicrophoneAlertAnswer final : public UIAlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(UIAlertView&, long buttonIndex) override {
    // Index 0 is the cancel button of the alert in presentFrom(), which needs no action; 1 is the
    // first title after it.
    if (buttonIndex == 1) Utility::openMicroPhoneSetting();
  }
};

}  // namespace

void VoiceController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return VoiceController::create(); });
}

void VoiceController::presentFrom(const std::shared_ptr<UIViewController>& opener) {
  if (!opener) return;
  // The request goes first because the next line reads the permission as it stands at that moment.
  // An opener that is no VTViewController skips the request and is judged by the permission
  // already given.
  if (auto base = std::dynamic_pointer_cast<VTViewController>(opener)) base->canRecord();
  if (AVAudioSession::sharedInstance().recordPermission() == AVAudioSessionRecordPermission::Granted) {
    auto storyboard = UIStoryboard::storyboardWithName(kStoryboard);
    auto voice = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    // Set before presenting: without an opener, onResults() has no navigation stack to push the
    // search on and would merely dismiss.
    if (auto screen = std::dynamic_pointer_cast<VoiceSearchOpener>(voice)) screen->setFromController(opener);
    if (voice) opener->presentViewController(voice, true);
    return;
  }
  // Static because the alert is given only a weak reference. A local object would be gone when
  // this method returns, and a tap on 设置 would reach nobody.
  static const auto answer = std::make_shared<MicrophoneAlertAnswer>();
  UIAlertView::create("麦克风不可用", "请在iPhone的“设置－隐私－麦克风”选项中，允许岚拓澄帆访问麦克风。",
                      std::weak_ptr<UIAlertViewDelegate>(answer), "取消", {"设置"})
      ->show();
}

const std::vector<std::string>& VoiceController::tips() {
  static const std::vector<std::string> phrases = {"我要找张三", "呼叫李四", "我的待办", "昨天的简讯", "销售日报"};
  return phrases;
}

VoiceController::~VoiceController() {
  // The reference is weak, so a timer that has already gone is simply skipped.
  if (auto timer = timer_.lock()) timer->invalidate();
}

std::shared_ptr<VoiceController> VoiceController::self() {
  return std::static_pointer_cast<VoiceController>(shared_from_this());
}

void VoiceController::viewDidLoad() {
  VTViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  textViewValue_.clear();
  const CGRect screen = UIScreen::mainScreen().bounds();
  const double w = screen.size.width, h = screen.size.height;
  // The screen owns its view, the view owns the buttons and the buttons own these actions. A
  // strong reference in them would close that circle and keep the screen alive for good.
  const std::weak_ptr<VoiceController> weak = self();

  auto close = textButton("关闭", CGRectMake(10, SafeArea::statusStrip(), 60, 44));
  close->addAction([weak](UIControl&) { if (auto s = weak.lock()) s->closeClick(); }, UIControlEventTouchUpInside);
  view()->addSubview(close);
  lblTip_ = UILabel::create(CGRectMake(0, h * 0.3, w, 30));
  lblTip_->setTextAlignment(NSTextAlignmentCenter);
  lblTip_->setFont(UIFont::systemFontOfSize(18));
  lblTip_->setTextColor(UIColor::grayColor());
  view()->addSubview(lblTip_);

  // The two bottom panels end above the home indicator.
  const double bottom = h - SafeArea::homeBand();
  viewRecognizer_ = UIView::create(CGRectMake(0, bottom - 200, w, 200));
  viewSpectrum_ = SpectrumView::create(CGRectMake(0, 20, w, 100));
  viewRecognizer_->addSubview(viewSpectrum_);
  auto done = textButton("说完了", CGRectMake((w - 120) / 2, 130, 120, 44));
  done->addAction([weak](UIControl&) { if (auto s = weak.lock()) s->stopRecognizer(); }, UIControlEventTouchUpInside);
  viewRecognizer_->addSubview(done);
  view()->addSubview(viewRecognizer_);
  viewGuide_ = UIView::create(CGRectMake(0, bottom - 200, w, 200));
  auto speak = textButton("点击说话", CGRectMake((w - 120) / 2, 78, 120, 44));
  speak->addAction([weak](UIControl&) { if (auto s = weak.lock()) s->startRecognizer(); }, UIControlEventTouchUpInside);
  viewGuide_->addSubview(speak);
  view()->addSubview(viewGuide_);

  recognizer_ = SpeechRecognizer::sharedInstance();
  if (recognizer_) {
    recognizer_->setDelegate(std::weak_ptr<SpeechRecognizerDelegate>(self()));
    recognizer_->setParameter("", SpeechRecognizer::kParams);
    recognizer_->setParameter("asr.pcm", "asr_audio_path");
    // The recogniser takes milliseconds as text, here "10000" and "1500" on the next line. They
    // come from the same constants as activity_, so the two cannot drift apart.
    recognizer_->setParameter(std::to_string(static_cast<int>(kBeginSilenceSeconds * 1000)), SpeechRecognizer::kVadBos);
    recognizer_->setParameter(std::to_string(static_cast<int>(kEndSilenceSeconds * 1000)), SpeechRecognizer::kVadEos);
    recognizer_->setParameter("0", SpeechRecognizer::kPunctuation);
    // The audio comes from the application's own microphone.
    recognizer_->setParameter(SpeechRecognizer::kAudioSourceWritten, SpeechRecognizer::kAudioSource);
  }
  if (beginListening()) {
    showListening(true);
  } else {
    showListening(false);
    toast(Value(kStartFailed));
  }
  indexForTip_ = 0;
  timer_ = NSTimer::scheduledTimer(1.0, self(), &VoiceController::actionTimerFire, Value(), true);
  // The timer first fires after a second; this direct call shows the first phrase at once and
  // leaves the index at 1 for that tick.
  if (auto timer = timer_.lock()) actionTimerFire(*timer);
}

bool VoiceController::beginListening() {
  // Must come before any buffer arrives, or silence counted in the last dictation would shorten
  // this one.
  activity_.reset();
  // The recogniser starts before the microphone because onRecorderBuffer() drops samples while it
  // is not listening. If it fails, the recorder is left untouched.
  if (!recognizer_ || !recognizer_->startListening()) return false;
  recorder_ = PcmRecorder::sharedInstance();
  recorder_->setDelegate(std::weak_ptr<PcmRecorderDelegate>(self()));
  recorder_->setSampleRate(kSampleRate);
  recorder_->setSaveAudioPath("");
  // Without a microphone the dictation still ends by the user's tap.
  if (!recorder_->start()) ConsoleLog::write("voice search: the microphone did not open");
  return true;
}

void VoiceController::showListening(bool listening) {
  viewRecognizer_->setHidden(!listening);
  viewGuide_->setHidden(listening);
}

void VoiceController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  // Empty when no dictation ever got as far as the recorder.
  if (recorder_) recorder_->stop();
  if (recognizer_) {
    recognizer_->cancel();
    // The recogniser outlives this screen and may serve another one next, so it must not go on
    // reporting here.
    recognizer_->setDelegate({});
    recognizer_->setParameter("", SpeechRecognizer::kParams);
  }
}

void VoiceController::actionTimerFire(NSTimer&) {
  const auto& phrases = tips();
  // Wraps around: with five phrases, index 5 is above 4 and returns to 0. The size is cast to long
  // so that the comparison stays signed.
  if (indexForTip_ > static_cast<long>(phrases.size()) - 1) indexForTip_ = 0;
  lblTip_->setText("试试 “" + phrases[static_cast<std::size_t>(indexForTip_)] + "”");
  ++indexForTip_;
}

void VoiceController::startRecognizer() {
  if (recognizer_ && recognizer_->isListening()) return;
  textViewValue_.clear();
  const bool started = beginListening();
  showListening(started);
  // Every tap that cannot start is answered, not only the first; 关闭 stays the way out.
  if (!started) toast(Value(kStartFailed));
}

void VoiceController::stopRecognizer() {
  // The microphone stops first, so no more samples follow once the recogniser is told that the
  // audio is complete. The checks make a repeated call harmless, which matters as a tap, the
  // silence rule and onResults() all end up here.
  if (recorder_) recorder_->stop();
  if (recognizer_ && recognizer_->isListening()) recognizer_->stopListening();
}

void VoiceController::closeClick() { dismissViewControllerAnimated(true); }

void VoiceController::onResults(const Value& results, bool isLast) {
  if (results.is_array()) {
    for (const Value& result : results) {
      if (!result.is_object()) continue;
      // The text is in the keys of each object. The reports [{"我要": …}] and [{"找张三": …}] add up to
      // "我要找张三", which is why textViewValue_ is cleared before each dictation and not here.
      for (const auto& item : result.items()) textViewValue_ += item.key();
    }
  }
  if (!isLast) return;
  if (!textViewValue_.empty()) {
    stopRecognizer();
    if (auto opener = fromController_) {
      auto search = VTContactSearchViewController::create();
      search->setSearchAction(1);
      search->setCurrentSearchKeyword(textViewValue_);
      // Takes effect at the push, so it has to be set before it.
      search->setHidesBottomBarWhenPushed(true);
      if (auto navigation = opener->navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        // Pushed without animation while this screen still covers the opener; the unanimated
        // dismissal below then uncovers the finished result screen.
        navigation->pushViewController(search, false);
      }
    }
    dismissViewControllerAnimated(false);
  } else {
    showListening(false);
  }
  // Recorded once per dictation, after the last report, also when nothing was understood and the
  // text is empty.
  Utility::saveEvens("20000_00_07", Value{{"value", textViewValue_}}, 0, 0, 0);
}

void VoiceController::onCompleted(const NSError*) {
  // A session can end with an error while the microphone is still open, so it is closed here too.
  if (recorder_) recorder_->stop();
  // Over, with or without an error: nothing listens any more, so the guide offers to speak again.
  showListening(false);
}

void VoiceController::onEndOfSpeech() { stopRecognizer(); }

void VoiceController::onVolumeChanged(int volume) { viewSpectrum_->showVolume(volume); }

void VoiceController::onRecorderBuffer(const Data& buffer) {
  // Buffers that arrive after the recogniser stopped are dropped whole: they are neither written
  // nor counted as silence.
  if (!recognizer_ || !recognizer_->isListening()) return;
  recognizer_->writeAudio(buffer);
  const VoiceActivity::Heard heard = activity_.hear(buffer);
  onVolumeChanged(heard.volume);
  if (heard.ended) onEndOfSpeech();
}
