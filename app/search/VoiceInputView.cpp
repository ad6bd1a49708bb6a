/*
 * Records dictations in a panel, shows their text, and hands text and recordings to its delegate
 * on send. A tap starts the shared recogniser and recorder; buffers go to the recogniser and to
 * the silence rule, and recognised words are appended to the text field. A recording is settled in
 * endOfSpeech(), which converts the audio and adds an entry to arrRecord_, or dropped by
 * abandonRecording() when the panel goes away. recordingOpen_ ties these paths together, so one
 * recording is not settled twice. Editing the text happens in a separate full-screen editor, which
 * returns it through editClose_click().
 */
#include "app/search/VoiceInputView.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/SafeArea.h"
#include "app/core/Utility.h"
#include "app/search/RecordHelper.h"
#include "app/search/SpectrumView.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VoiceController.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSParagraphStyle.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

std::shared_ptr<UIButton> titled(const std::string& title, const CGRect& frame) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor(0.07, 0.54, 0.95, 1), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  return button;
}

}  // namespace

// --- Editor -------------------------------------------------------------------------------------------

void EditVoiceTextView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  const double top = SafeArea::statusStrip();
  const double width = UIScreen::mainScreen().bounds().size.width;
  auto close = UIButton::buttonWithType(UIButtonTypeSystem);
  close->setFrame(CGRectMake(0, top, 70, 44));
  close->setTitle("收起", UIControlStateNormal);
  close->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  // shared_from_this() works only on an object that a shared_ptr already owns, so this set-up
  // cannot move into the constructor.
  const std::weak_ptr<EditVoiceTextView> weak = std::static_pointer_cast<EditVoiceTextView>(shared_from_this());
  close->addAction([weak](UIControl&) { if (auto v = weak.lock()) v->actionClose(); }, UIControlEventTouchUpInside);
  auto title = UILabel::create(CGRectMake(70, top, width - 140, 44));
  title->setText("编辑内容");
  title->setTextAlignment(NSTextAlignmentCenter);
  title->setTextColor(UIColor::blackColor());
  addSubview(title);
  addSubview(close);
  textViewContent_ = UITextView::create(CGRectMake(0, top + 44 + 10, width, 200));
  textViewContent_->setBackgroundColor(UIColor::clearColor());
  textViewContent_->setFont(UIFont::systemFontOfSize(20));
  // Read once, here: textValue_ has to hold the starting text before initWithFrame() runs.
  textViewContent_->setText(textValue_);
  textViewContent_->setDelegate(std::weak_ptr<UITextViewDelegate>(std::static_pointer_cast<EditVoiceTextView>(shared_from_this())));
  addSubview(textViewContent_);
}

// Rebuilds the whole content as one attributed string after an edit, so that newly typed text gets
// the same font and the line spacing of 10 as the rest.
void EditVoiceTextView::textViewDidChange(UITextView& textView) {
  NSParagraphStyle style;
  style.setLineSpacing(10);
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(20);
  attributes.paragraphStyle = style;
  textView.setAttributedText(NSAttributedString(textView.text(), attributes));
}

void EditVoiceTextView::actionClose() {
  // The text is handed over while the editor is still on screen; removing it may release the last
  // reference to it.
  if (auto delegate = delegate_.lock()) delegate->editClose_click(textViewContent_->text());
  textViewContent_->resignFirstResponder();
  removeFromSuperview();
}

// --- Panel --------------------------------------------------------------------------------------------

std::shared_ptr<VoiceInputView> VoiceInputView::self() {
  return std::static_pointer_cast<VoiceInputView>(shared_from_this());
}

void VoiceInputView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::whiteColor());
  const double w = frame.size.width;
  // 1 means idle and 2 recording; the record button does one thing or the other by this value.
  status_ = 1;
  arrRecord_ = Value::array();
  recognizer_ = SpeechRecognizer::sharedInstance();
  if (recognizer_) {
    recognizer_->setDelegate(std::weak_ptr<SpeechRecognizerDelegate>(self()));
    recognizer_->setParameter("0", SpeechRecognizer::kPunctuation);
    // The same time-out serves for silence before and after speech, unlike the voice search with
    // its 10 and 1.5 seconds, so a pause for thought does not end a recording early.
    recognizer_->setParameter(std::to_string(kSilenceTimeoutMs), SpeechRecognizer::kVadBos);
    recognizer_->setParameter(std::to_string(kSilenceTimeoutMs), SpeechRecognizer::kVadEos);
  }
  textViewContent_ = UITextView::create(CGRectMake(15, 10, w - 30, 90));
  textViewContent_->setFont(UIFont::systemFontOfSize(16));
  textViewContent_->setEditable(false);
  addSubview(textViewContent_);
  lblTip_ = UILabel::create(CGRectMake(0, 110, w, 20));
  lblTip_->setText("点击下方按钮，开始说话");
  lblTip_->setTextAlignment(NSTextAlignmentCenter);
  lblTip_->setTextColor(UIColor::grayColor());
  lblTip_->setFont(UIFont::systemFontOfSize(13));
  addSubview(lblTip_);
  viewSpectrum_ = SpectrumView::create(CGRectMake(0, 100, w, 40));
  addSubview(viewSpectrum_);
  btnRecord_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnRecord_->setFrame(CGRectMake((w - 64) / 2, 140, 64, 64));
  btnRecord_->setImage(UIImage::imageNamed("voice_input_start"), UIControlStateNormal);
  addSubview(btnRecord_);
  btnClose_ = titled("关闭", CGRectMake(15, 150, 60, 44));
  // Lies exactly on top of btnClose_, so the two must never show together. showIdle() and
  // actionClearText() set them to opposite states, and a recording hides both.
  btnClear_ = titled("清空", CGRectMake(15, 150, 60, 44));
  btnSend_ = titled("发送", CGRectMake(w - 75, 150, 60, 44));
  for (const auto& button : {btnClose_, btnClear_, btnSend_}) addSubview(button);
  const std::weak_ptr<VoiceInputView> weak = self();
  auto on = [&](const std::shared_ptr<UIButton>& button, void (VoiceInputView::*action)()) {
    // The action copies the weak reference and the member pointer. It must not capture by
    // reference, since the locals are gone by the time of a tap.
    button->addAction([weak, action](UIControl&) { if (auto v = weak.lock()) ((*v).*action)(); },
                      UIControlEventTouchUpInside);
  };
  on(btnRecord_, &VoiceInputView::actionVoiceTouchUpInside);
  on(btnClose_, &VoiceInputView::actionClose);
  on(btnClear_, &VoiceInputView::actionClearText);
  on(btnSend_, &VoiceInputView::actionSend);
  // Loaded: nothing recorded yet.
  btnClear_->setHidden(true);
  btnSend_->setHidden(true);
  viewSpectrum_->setHidden(true);
  lblTip_->setHidden(false);
  textViewContent_->setDelegate(std::weak_ptr<UITextViewDelegate>(self()));
}

void VoiceInputView::actionVoiceTouchUpInside() {
  if (status_ == 1) {
    status_ = 2;
    btnRecord_->setImage(UIImage::imageNamed("voice_input_stop"), UIControlStateNormal);
    for (const auto& view : {btnClear_, btnSend_, btnClose_}) view->setHidden(true);
    lblTip_->setHidden(true);
    viewSpectrum_->setHidden(false);
    // A fresh name for each recording keeps a later one from overwriting the files of entries that
    // still wait in arrRecord_.
    localId_ = "bmrLocalAudio_" + Utility::stringWithUUID() + ".pcm";
    // Marks a recording that is not settled yet. endOfSpeech() and abandonRecording() do nothing
    // once it is false, so the first of them to run decides what becomes of the recording.
    recordingOpen_ = true;
    activity_.reset();
    if (recognizer_) {
      // Claimed again for each recording: another screen, such as the voice search, may have taken
      // the shared recogniser over since this panel was set up.
      recognizer_->setDelegate(std::weak_ptr<SpeechRecognizerDelegate>(self()));
      recognizer_->setParameter(localId_, "asr_audio_path");
      recognizer_->setParameter(SpeechRecognizer::kAudioSourceWritten, SpeechRecognizer::kAudioSource);
    }
    if (!recognizer_ || !recognizer_->startListening()) {
      ConsoleLog::write("启动失败");
      recordingFailed(VoiceController::kStartFailed);
      return;
    }
    // The kit keeps the recording in the Documents folder under the local id.
    auto recorder = PcmRecorder::sharedInstance();
    recorder->setDelegate(std::weak_ptr<PcmRecorderDelegate>(self()));
    recorder->setSampleRate(kVoiceInputSampleRate);
    recorder->setSaveAudioPath(RecordHelper::getLocalFileFullPath(localId_));
    if (!recorder->start()) ConsoleLog::write("voice input: the microphone did not open");
    return;
  }
  // The second tap only ends the input. recordingOpen_ stays true, so the remaining words can
  // still arrive and the recogniser's completion then files the recording through endOfSpeech().
  status_ = 1;
  btnRecord_->setImage(UIImage::imageNamed("voice_input_start"), UIControlStateNormal);
  PcmRecorder::sharedInstance()->stop();
  if (recognizer_ && recognizer_->isListening()) recognizer_->stopListening();
}

void VoiceInputView::showIdle() {
  status_ = 1;
  btnRecord_->setImage(UIImage::imageNamed("voice_input_start"), UIControlStateNormal);
  viewSpectrum_->setHidden(true);
  // The buttons follow from whether recordings exist. With at least one the panel offers 清空 and
  // 发送; with none it shows 关闭 and the hint.
  const bool recorded = !arrRecord_.empty();
  btnClear_->setHidden(!recorded);
  btnSend_->setHidden(!recorded);
  btnClose_->setHidden(recorded);
  lblTip_->setHidden(recorded);
}

void VoiceInputView::recordingFailed(const char* message) {
  // Nothing records: the panel keeps its way out (关闭, or 清空 and 发送 after earlier recordings)
  // instead of a recording look that no tap ends.
  recordingOpen_ = false;
  showIdle();
  // Said at the top of the screen the panel lies on: in the panel's middle the words would cover its
  // hint and on a wide phone its buttons.
  const std::shared_ptr<UIView> host = superview() ? superview() : self();
  ToastView::makeToast(host, message, ToastView::kDefaultDuration, ToastPositionTop);
}

void VoiceInputView::onRecorderBuffer(const Data& buffer) {
  // Late buffers, from after the recording was settled or the recogniser stopped, are neither
  // written nor measured.
  if (!recordingOpen_ || !recognizer_ || !recognizer_->isListening()) return;
  recognizer_->writeAudio(buffer);
  const VoiceActivity::Heard heard = activity_.hear(buffer);
  viewSpectrum_->showVolume(heard.volume);
  // The recogniser does not end a recording on its time-outs: ten seconds of silence end it here.
  if (heard.ended) endOfSpeech();
}

VoiceInputView::~VoiceInputView() { abandonRecording(); }

void VoiceInputView::willMoveToSuperview(UIView* newSuperview) {
  UIView::willMoveToSuperview(newSuperview);
  // A null superview means the panel is being taken off the screen. 关闭 and 发送 pass here too
  // through removeFromSuperview(), so a recording still open then is discarded and not added to
  // arrRecord_.
  if (!newSuperview) abandonRecording();
}

void VoiceInputView::abandonRecording() {
  if (!recordingOpen_) return;
  // Cleared before anything is cancelled: should the cancellation be reported back as a
  // completion, endOfSpeech() returns at once and files nothing.
  recordingOpen_ = false;
  status_ = 1;
  // Still this panel's when their delegate is this panel, or one that has gone (a panel being
  // destroyed is no longer reachable through its own weak reference).
  const auto recorder = PcmRecorder::sharedInstance();
  const auto heardBy = recorder->delegate();
  // Stops the shared recorder only when no other live object is its delegate, so a screen that has
  // taken it over keeps its recording. The cast picks the base the recorder knows, whose address
  // may differ from that of the panel itself.
  if (!heardBy || heardBy.get() == static_cast<PcmRecorderDelegate*>(this)) recorder->stop();
  if (recognizer_) {
    const auto told = recognizer_->delegate();
    if (!told || told.get() == static_cast<SpeechRecognizerDelegate*>(this)) recognizer_->cancel();
  }
}

void VoiceInputView::onResults(const Value& results, bool) {
  std::string text;
  if (results.is_array()) {
    for (const Value& result : results) {
      if (!result.is_object()) continue;
      for (const auto& item : result.items()) text += item.key();
    }
  }
  // Each report is appended as it comes, without waiting for the last one, so text from several
  // recordings runs on in one field until 清空 empties it.
  if (!text.empty()) textViewContent_->setText(textViewContent_->text() + text);
  // An empty field stays locked; once it holds text, a tap on it opens the editor.
  textViewContent_->setEditable(!textViewContent_->text().empty());
}

void VoiceInputView::onCompleted(const NSError* error) {
  if (error) ConsoleLog::write("error");
  // The kit ends a session once its audio is recognised: that is where the recording ended.
  endOfSpeech();
}

void VoiceInputView::endOfSpeech() {
  if (!recordingOpen_) return;
  // Cleared before the recogniser is stopped, because its completion leads back into this method
  // and would add the same recording again.
  recordingOpen_ = false;
  // The recorder has to stop before the file is checked, converted and measured below, or the
  // result would miss samples still to be written.
  PcmRecorder::sharedInstance()->stop();
  if (recognizer_ && recognizer_->isListening()) recognizer_->stopListening();
  // Silence from a machine without a microphone is no recording: none goes to the page.
  if (!RecordHelper::holdsSound(localId_)) {
    NSFileManager::defaultManager().removeItemAtPath(RecordHelper::getLocalFileFullPath(localId_));
    recordingFailed(RecordHelper::kNothingRecorded);
    return;
  }
  // Returns the name of the MP3; an empty one counts as a failed conversion below. The length then
  // stays 0, yet the entry is still added, with an empty local_id.
  const std::string mp3 = RecordHelper::audio_PCMtoMP3(localId_);
  // Hours of the 12-hour clock, as the pages have always received them.
  const std::string time = NSDateFormatter("yyyy-MM-dd hh:mm:ss").stringFromDate(NSDate::date());
  double seconds = 0;
  NSFileManager& files = NSFileManager::defaultManager();
  if (!mp3.empty() && files.fileExistsAtPath(RecordHelper::getLocalFileFullPath(mp3))) {
    // The MP3 holds every sample of the recording: its length is the recording's.
    const auto recording = files.attributesOfItemAtPath(RecordHelper::getLocalFileFullPath(localId_));
    // A sample takes two bytes, so the size is halved first. At 16000 samples a second, a file of
    // 96000 bytes holds 48000 samples, which is 3 seconds.
    if (recording) seconds = static_cast<double>(recording->size / 2) / kVoiceInputSampleRate;
  }
  // The three inner lists each pair a string with a value, so the JSON library builds one object
  // from them and appends it as a single entry.
  arrRecord_.push_back({{"local_id", mp3}, {"record_time", time}, {"total_time", static_cast<float>(seconds)}});
  showIdle();
}

void VoiceInputView::textViewDidBeginEditing(UITextView& textView) {
  // The panel's own field is never edited in place: it gives up the focus at once and the
  // full-screen editor takes over with a copy of its text.
  textView.resignFirstResponder();
  auto window = UIApplication::sharedApplication().keyWindow();
  if (!window) return;
  auto editor = EditVoiceTextView::create(UIScreen::mainScreen().bounds(), textView.text());
  editor->setBackgroundColor(UIColor::whiteColor());
  editor->setDelegate(std::weak_ptr<EditVoiceTextViewDelegate>(self()));
  // The window becomes the owner of the editor. This has to precede the focus request below, since
  // a view outside a window cannot become first responder.
  window->addSubview(editor);
  editor->textViewContent()->becomeFirstResponder();
}

void VoiceInputView::editClose_click(const std::string& text) {
  textViewContent_->setText(text);
  // A text deleted completely in the editor locks the field again. The recordings are untouched
  // and can still be sent.
  textViewContent_->setEditable(!text.empty());
}

void VoiceInputView::actionClearText() {
  textViewContent_->setText("");
  textViewContent_->setEditable(false);
  // Forgets the entries but removes no files. The idle look is restored by hand, and status_ needs
  // no change because 清空 is hidden while a recording runs.
  arrRecord_ = Value::array();
  btnClear_->setHidden(true);
  btnSend_->setHidden(true);
  viewSpectrum_->setHidden(true);
  btnClose_->setHidden(false);
  lblTip_->setHidden(false);
}

void VoiceInputView::actionClose() {
  // Leaving the superview may drop the last owner of the panel; this reference keeps it alive
  // until the delegate has been called.
  auto keep = self();
  removeFromSuperview();
  if (auto delegate = delegate_.lock()) {
    // Closing reports the same fields as sending but with empty text and no recordings, even if
    // words were recognised.
    delegate->close_click({{"code", 0}, {"message", ""}, {"text", ""}, {"record", Value::array()}});
  }
}

void VoiceInputView::actionSend() {
  auto keep = self();
  removeFromSuperview();
  if (auto delegate = delegate_.lock()) {
    // Text and entries are read after the removal, which discards a running recording but leaves
    // the finished ones in arrRecord_.
    delegate->send_click({{"code", 0}, {"message", ""}, {"text", textViewContent_->text()}, {"record", arrRecord_}});
  }
}
