#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "app/search/VoiceActivity.h"
#include "platform/services/PcmRecorder.h"
#include "platform/services/SpeechRecognizer.h"

class NSTimer;
class SpectrumView;
class UILabel;

// A screen that can hand a recognised sentence back to the screen that opened it.
class VoiceSearchOpener {
 public:
  virtual ~VoiceSearchOpener() = default;
  virtual void setFromController(const std::shared_ptr<UIViewController>& controller) = 0;
};

// The voice search: one dictation on the shared recogniser with level bars and rotating example
// phrases; a recognised sentence opens the search screen in voice mode on the opener's stack and
// closes this screen. The initial screen of the storyboard "VoiceVC". Main thread.
class VoiceController final : public VTViewController,
                              public VoiceSearchOpener,
                              public SpeechRecognizerDelegate,
                              public PcmRecorderDelegate {
 public:
  static constexpr const char* kStoryboard = "VoiceVC";
  // Said wherever a dictation was asked for and could not start (the voice input panel says it too).
  static constexpr const char* kStartFailed = "启动识别服务失败，请稍后重试";
  static std::shared_ptr<VoiceController> create() { return std::make_shared<VoiceController>(); }
  static void registerStoryboard();
  ~VoiceController() override;

  // What every opener does: asks for the microphone, then presents the voice search over `opener`,
  // or, without the permission, shows the alert that leads to the settings.
  static void presentFrom(const std::shared_ptr<UIViewController>& opener);

  void setFromController(const std::shared_ptr<UIViewController>& controller) override { fromController_ = controller; }
  const std::shared_ptr<UIViewController>& fromController() const { return fromController_; }

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  void startRecognizer();
  // The user is done speaking: the dictation's audio goes to recognition.
  void stopRecognizer();
  void closeClick();
  void actionTimerFire(NSTimer& timer);

  // Reports of the recogniser.
  void onResults(const Value& results, bool isLast) override;
  void onCompleted(const NSError* error) override;
  void onEndOfSpeech() override;
  // A volume from 0 (silence) to 30.
  void onVolumeChanged(int volume);
  // The microphone's samples: to the recogniser, and their level to the bars.
  void onRecorderBuffer(const Data& buffer) override;

  const std::shared_ptr<UILabel>& lblTip() const { return lblTip_; }
  const std::shared_ptr<UIView>& viewRecognizer() const { return viewRecognizer_; }
  const std::shared_ptr<SpectrumView>& viewSpectrum() const { return viewSpectrum_; }
  const std::shared_ptr<UIView>& viewGuide() const { return viewGuide_; }
  const std::string& textViewValue() const { return textViewValue_; }

  static const std::vector<std::string>& tips();

  static constexpr double kBeginSilenceSeconds = 10.0;
  static constexpr double kEndSilenceSeconds = 1.5;
  static constexpr int kSampleRate = 16000;

 private:
  std::shared_ptr<VoiceController> self();
  bool beginListening();
  void showListening(bool listening);

  std::shared_ptr<UIViewController> fromController_;
  std::shared_ptr<UILabel> lblTip_;
  std::shared_ptr<UIView> viewRecognizer_;
  std::shared_ptr<SpectrumView> viewSpectrum_;
  std::shared_ptr<UIView> viewGuide_;
  std::shared_ptr<SpeechRecognizer> recognizer_;
  std::shared_ptr<PcmRecorder> recorder_;
  std::string textViewValue_;
  std::weak_ptr<NSTimer> timer_;
  long indexForTip_ = 0;
  // The recogniser's time-outs, kept by this screen: begin of speech 10 s, end of speech 1.5 s.
  VoiceActivity activity_{kBeginSilenceSeconds, kEndSilenceSeconds, kSampleRate};
};
