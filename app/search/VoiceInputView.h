#pragma once

#include <memory>
#include <string>

#include "app/search/VoiceActivity.h"
#include "platform/foundation/Value.h"
#include "platform/services/PcmRecorder.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIView.h"

class SpectrumView;
class UIButton;
class UILabel;

// Told when the panel goes: the answer {"code", "message", "text", "record"}.
class VoiceInputViewDelegate {
 public:
  virtual ~VoiceInputViewDelegate() = default;
  virtual void close_click(const Value& answer) { (void)answer; }
  virtual void send_click(const Value& answer) { (void)answer; }
};

// Told of the edited text when the full-screen editor closes.
class EditVoiceTextViewDelegate {
 public:
  virtual ~EditVoiceTextViewDelegate() = default;
  virtual void editClose_click(const std::string& text) = 0;
};

// The full-screen editor of the dictated text.
class EditVoiceTextView final : public UIView, public UITextViewDelegate {
 public:
  static std::shared_ptr<EditVoiceTextView> create(const CGRect& frame, const std::string& text) {
    return construct<EditVoiceTextView>(frame, text);
  }
  explicit EditVoiceTextView(std::string text) : textValue_(std::move(text)) {}

  void setDelegate(std::weak_ptr<EditVoiceTextViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void actionClose();
  const std::shared_ptr<UITextView>& textViewContent() const { return textViewContent_; }
  void textViewDidChange(UITextView& textView) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::weak_ptr<EditVoiceTextViewDelegate> delegate_;
  std::string textValue_;
  std::shared_ptr<UITextView> textViewContent_;
};

// The voice input panel of a web page: utterance after utterance, each recognised into the text and
// kept as an MP3 with its time and length; send hands both to the delegate, close an empty answer.
class VoiceInputView final : public UIView,
                             public SpeechRecognizerDelegate,
                             public PcmRecorderDelegate,
                             public UITextViewDelegate,
                             public EditVoiceTextViewDelegate {
 public:
  static std::shared_ptr<VoiceInputView> create(const CGRect& frame) { return construct<VoiceInputView>(frame); }
  ~VoiceInputView() override;

  // The recogniser's time-outs the panel sets, and keeps itself (VoiceActivity): 10 s each.
  static constexpr int kSilenceTimeoutMs = 10000;
  // The recordings the panel hands to the speech kit: 16-bit samples, one channel, 16 kHz.
  static constexpr int kVoiceInputSampleRate = 16000;

  void setDelegate(std::weak_ptr<VoiceInputViewDelegate> delegate) { delegate_ = std::move(delegate); }
  int status() const { return status_; }
  const Value& arrRecord() const { return arrRecord_; }
  const std::string& localId() const { return localId_; }
  const std::shared_ptr<UITextView>& textViewContent() const { return textViewContent_; }
  const std::shared_ptr<SpectrumView>& viewSpectrum() const { return viewSpectrum_; }
  const std::shared_ptr<UILabel>& lblTip() const { return lblTip_; }
  const std::shared_ptr<UIButton>& btnClose() const { return btnClose_; }
  const std::shared_ptr<UIButton>& btnClear() const { return btnClear_; }
  const std::shared_ptr<UIButton>& btnSend() const { return btnSend_; }
  const std::shared_ptr<UIButton>& btnRecord() const { return btnRecord_; }

  void actionVoiceTouchUpInside();
  void actionClearText();
  void actionClose();
  void actionSend();
  // The end of one recording: its MP3 and record.
  void endOfSpeech();

  void onResults(const Value& results, bool isLast) override;
  void onCompleted(const NSError* error) override;
  void onEndOfSpeech() override { endOfSpeech(); }
  void onRecorderBuffer(const Data& buffer) override;
  void textViewDidBeginEditing(UITextView& textView) override;
  void editClose_click(const std::string& text) override;
  // Taken away while recording (a newer panel, the page leaving): the shared recorder and recogniser
  // stop, or they would go on filling the file and refuse the next panel.
  void willMoveToSuperview(UIView* newSuperview) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<VoiceInputView> self();
  // A recording that could not start or captured nothing: said on the panel, which goes back to
  // its idle look.
  void recordingFailed(const char* message);
  // Idle: the way out is close before anything is recorded, clear and send after.
  void showIdle();
  // Stops the shared recorder and recogniser when they still work for this panel.
  void abandonRecording();

  int status_ = 1;
  bool recordingOpen_ = false;
  std::weak_ptr<VoiceInputViewDelegate> delegate_;
  Value arrRecord_ = Value::array();
  std::string localId_;
  std::shared_ptr<SpeechRecognizer> recognizer_;
  VoiceActivity activity_{kSilenceTimeoutMs / 1000.0, kSilenceTimeoutMs / 1000.0, kVoiceInputSampleRate};
  std::shared_ptr<UITextView> textViewContent_;
  std::shared_ptr<SpectrumView> viewSpectrum_;
  std::shared_ptr<UILabel> lblTip_;
  std::shared_ptr<UIButton> btnClose_, btnClear_, btnSend_, btnRecord_;
};
