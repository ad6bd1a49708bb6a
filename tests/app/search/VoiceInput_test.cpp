// The voice input panel on the speech kit with a scripted recogniser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/search/RecordHelper.h"
#include "app/search/SpectrumView.h"
#include "app/search/VoiceActivity.h"
#include "app/search/VoiceController.h"
#include "app/search/VoiceInputView.h"
#include "platform/audio/AudioDevices.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/PcmRecorder.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/media/TestTone.h"
#include "tests/support/ui/Phones.h"
#include "tests/support/ui/UIDriver.h"

namespace {

class Script final : public SpeechRecognitionEngine {
 public:
  bool supportsLanguage(const std::string&) const override { return true; }
  Outcome recognize(const std::map<std::string, std::string>&, const Data&) override {
    Outcome outcome;
    if (!texts.empty()) {
      outcome.results = {texts.front()};
      texts.erase(texts.begin());
    }
    return outcome;
  }
  std::vector<std::string> texts;
};

// A WAV file of 16-bit samples of one channel.
bool writeWav(const std::string& path, const Data& samples, int rate) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff)); };
  const auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff)); };
  const auto size = static_cast<std::uint32_t>(samples.size());
  out << "RIFF";
  u32(36 + size);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 2));
  u16(2);
  u16(16);
  out << "data";
  u32(size);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  return static_cast<bool>(out);
}

class Answers final : public VoiceInputViewDelegate {
 public:
  void close_click(const Value& answer) override { closed = answer; }
  void send_click(const Value& answer) override { sent = answer; }
  Value closed, sent;
};

class VoiceInput : public AppSandboxTest {
 protected:
  void SetUp() override {
    AudioDevices::setInputDescription(kTestToneInput);
    script = std::make_shared<Script>();
    SpeechRecognizer::setEngine(script);
    // 14:05:09 local time: the record's hour reads 02.
    sandbox.clock().set(*NSDateFormatter("yyyy-MM-dd HH:mm:ss").dateFromString("2018-03-05 14:05:09"));
    auto screen = UIViewController::create();
    driver.showInWindow(screen);
    panel = VoiceInputView::create(CGRectMake(0, 300, 375, 220));
    panel->setDelegate(answers);
    screen->view()->addSubview(panel);
    driver.settle();
  }
  void TearDown() override {
    SpeechRecognizer::setEngine(nullptr);
    AudioDevices::reset();
    UIApplication::sharedApplication().reset();
  }
  void recordOnce() {
    ASSERT_TRUE(driver.tap(panel->btnRecord()));
    EXPECT_EQ(panel->status(), 2);
    EXPECT_FALSE(panel->viewSpectrum()->isHidden());
    ASSERT_TRUE(driver.tap(panel->btnRecord()));
    ASSERT_TRUE(sandbox.runUntil([&] { return !panel->btnSend()->isHidden(); }));
  }

  std::shared_ptr<Script> script;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  UIDriver driver;
  std::shared_ptr<VoiceInputView> panel;
};

TEST_F(VoiceInput, RecordingsAddTheirTextAndRecordsAndSendHandsBothOver) {
  EXPECT_FALSE(panel->btnClose()->isHidden());
  EXPECT_TRUE(panel->btnSend()->isHidden());
  script->texts = {"第一句", "第二句", "第三句"};
  for (int i = 0; i < 3; ++i) recordOnce();
  EXPECT_EQ(panel->status(), 1);
  EXPECT_TRUE(panel->btnClose()->isHidden());
  EXPECT_EQ(panel->textViewContent()->text(), "第一句第二句第三句");
  EXPECT_TRUE(panel->textViewContent()->isEditable());
  ASSERT_EQ(panel->arrRecord().size(), 3u);
  const Value record = panel->arrRecord()[0];
  EXPECT_EQ(record["record_time"], "2018-03-05 02:05:09");
  const std::string mp3 = record["local_id"].get<std::string>();
  EXPECT_EQ(mp3.rfind("cfnVoice_", 0), 0u);
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(RecordHelper::getLocalFileFullPath(mp3)));
  EXPECT_TRUE(driver.saveScreenPNG("search/voice_input.png"));

  ASSERT_TRUE(driver.tap(panel->btnSend()));
  EXPECT_FALSE(panel->superview());
  EXPECT_EQ(answers->sent["code"], 0);
  EXPECT_EQ(answers->sent["text"], "第一句第二句第三句");
  EXPECT_EQ(answers->sent["record"].size(), 3u);
}

TEST_F(VoiceInput, ClearKeepsTheFilesAndCloseAnswersEmpty) {
  script->texts = {"一句"};
  recordOnce();
  const std::string mp3 = panel->arrRecord()[0]["local_id"].get<std::string>();
  ASSERT_TRUE(driver.tap(panel->btnClear()));
  EXPECT_TRUE(panel->arrRecord().empty());
  EXPECT_EQ(panel->textViewContent()->text(), "");
  EXPECT_FALSE(panel->textViewContent()->isEditable());
  EXPECT_FALSE(panel->btnClose()->isHidden());
  EXPECT_TRUE(panel->btnSend()->isHidden());
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(RecordHelper::getLocalFileFullPath(mp3)));
  ASSERT_TRUE(driver.tap(panel->btnClose()));
  EXPECT_EQ(answers->closed, (Value{{"code", 0}, {"message", ""}, {"text", ""}, {"record", Value::array()}}));
}

// While recording, the bars show the microphone's level.
TEST_F(VoiceInput, TheLevelBarsShowTheLevelWhileRecording) {
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  ASSERT_TRUE(sandbox.runUntil([&] { return !panel->viewSpectrum()->itemArray().empty(); }));
  sandbox.advance(0.1);
  const auto& levels = panel->viewSpectrum()->levelArray();
  ASSERT_FALSE(levels.empty());
  EXPECT_GT(*std::max_element(levels.begin(), levels.end()), -30 + VoiceActivity::kSpeechVolume) << "the tone is heard";
  EXPECT_TRUE(driver.saveScreenPNG("search/voice_input_recording.png"));
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  ASSERT_TRUE(sandbox.runUntil([&] { return panel->status() == 1 && !panel->btnSend()->isHidden(); }));
}

// The recogniser takes the ten-second time-outs but does not act on them: the panel ends a recording
// after ten seconds of silence by itself, with its record, and the next tap starts a new one.
TEST_F(VoiceInput, TenSecondsOfSilenceEndARecordingByItself) {
  // Half a second of a tone, then twelve of silence, read as fast as the file gives it (the file's own
  // end ends nothing).
  constexpr int kRate = VoiceInputView::kVoiceInputSampleRate;
  Data samples;
  for (int i = 0; i < kRate * 25 / 2; ++i) {
    const double value = i < kRate / 2 ? 12000 * std::sin(2 * M_PI * 300 * i / kRate) : 0;
    const auto sample = static_cast<std::int16_t>(value);
    samples.push_back(static_cast<std::uint8_t>(sample & 0xff));
    samples.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
  }
  const std::string wav = sandbox.home() + "/speech-then-silence.wav";
  ASSERT_TRUE(writeWav(wav, samples, kRate));
  AudioDevices::setInputDescription("filesrc location=" + wav + " ! wavparse");
  script->texts = {"一句", "再一句"};
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  ASSERT_TRUE(sandbox.runUntil([&] { return panel->status() == 1; })) << "ended without a tap";
  ASSERT_TRUE(sandbox.runUntil([&] { return !panel->btnSend()->isHidden(); }));
  ASSERT_EQ(panel->arrRecord().size(), 1u);
  EXPECT_TRUE(sandbox.runUntil([&] { return panel->textViewContent()->text() == "一句"; }));
  EXPECT_TRUE(panel->viewSpectrum()->isHidden());

  AudioDevices::setInputDescription(kTestToneInput);
  recordOnce();
  EXPECT_EQ(panel->arrRecord().size(), 2u);
}

// Taken away while recording (a newer panel, the page going): the shared recorder and recogniser stop,
// the file stops growing, and the next panel records.
TEST_F(VoiceInput, APanelTakenAwayWhileRecordingStopsTheSharedRecorder) {
  auto recorder = PcmRecorder::sharedInstance();
  auto recognizer = SpeechRecognizer::sharedInstance();
  const auto fileSize = [](const std::string& localId) {
    const auto attributes = NSFileManager::defaultManager().attributesOfItemAtPath(RecordHelper::getLocalFileFullPath(localId));
    return attributes ? attributes->size : 0;
  };
  auto host = panel->superview();
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  ASSERT_TRUE(sandbox.runUntil([&] { return fileSize(panel->localId()) > 0; }));
  panel->removeFromSuperview();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(recognizer->isListening());
  sandbox.runUntilIdle();
  const auto size = fileSize(panel->localId());
  sandbox.runUntilIdle();
  EXPECT_EQ(fileSize(panel->localId()), size);

  // The page goes away with the panel on it: the panel is let go of without being removed.
  auto page = UIView::create(host->bounds());
  host->addSubview(page);
  panel = VoiceInputView::create(CGRectMake(0, 300, 375, 220));
  page->addSubview(panel);
  driver.settle();
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  EXPECT_EQ(panel->status(), 2) << "not refused by the earlier panel's recording";
  ASSERT_TRUE(recorder->isRecording());
  page->removeFromSuperview();
  page.reset();
  panel.reset();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(recognizer->isListening());
}

// A machine without a microphone records silence: the panel says so, keeps no record and offers its
// way out as before; the next recording with sound is kept as usual.
TEST_F(VoiceInput, ARecordingOfSilenceIsSaidAndKeptOutOfTheAnswer) {
  AudioDevices::setInputDescription("audiotestsrc is-live=true wave=silence");
  script->texts = {"", "一句"};
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  const std::string silent = panel->localId();
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText(RecordHelper::kNothingRecorded) != nullptr; }));
  EXPECT_EQ(panel->status(), 1);
  EXPECT_TRUE(panel->arrRecord().empty());
  EXPECT_FALSE(panel->btnClose()->isHidden());
  EXPECT_TRUE(panel->btnSend()->isHidden());
  EXPECT_TRUE(panel->viewSpectrum()->isHidden());
  EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(RecordHelper::getLocalFileFullPath(silent)));

  AudioDevices::setInputDescription(kTestToneInput);
  recordOnce();
  ASSERT_EQ(panel->arrRecord().size(), 1u);
  ASSERT_TRUE(driver.tap(panel->btnSend()));
  EXPECT_EQ(answers->sent["text"], "一句");
  EXPECT_EQ(answers->sent["record"].size(), 1u);
}

// The text is corrected in a full-screen editor: a tap on the panel's text opens it over the window
// with the keyboard, "收起" hands its text back; an emptied text leaves the panel's area closed.
TEST_F(VoiceInput, TheTextIsEditedFullScreenAndComesBack) {
  script->texts = {"一句"};
  recordOnce();
  ASSERT_TRUE(panel->textViewContent()->isEditable());
  ASSERT_TRUE(driver.tap(panel->textViewContent()));
  auto editor = driver.findByClass<EditVoiceTextView>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->superview(), driver.keyWindow());
  EXPECT_EQ(editor->frame(), UIScreen::mainScreen().bounds());
  EXPECT_EQ(editor->textViewContent()->frame().origin.y, 74);
  EXPECT_TRUE(editor->textViewContent()->isFirstResponder());
  EXPECT_FALSE(panel->textViewContent()->isFirstResponder()) << "the panel's own area takes no typing";
  EXPECT_EQ(editor->textViewContent()->text(), "一句");
  ASSERT_TRUE(driver.type(editor->textViewContent(), "改好了"));
  // The editor is a sheet over the whole window; its controls start below the strip (frames above).
  LayoutCheckOptions sheet;
  sheet.extendsUnderTopBars = true;
  EXPECT_TRUE(driver.saveScreenPNG("search/voice_input_editor.png", sheet));
  ASSERT_TRUE(driver.tapText("收起"));
  EXPECT_FALSE(editor->superview());
  EXPECT_EQ(panel->textViewContent()->text(), "一句改好了");
  EXPECT_TRUE(panel->textViewContent()->isEditable());

  ASSERT_TRUE(driver.tap(panel->textViewContent()));
  editor = driver.findByClass<EditVoiceTextView>();
  ASSERT_TRUE(editor);
  editor->textViewContent()->setText("");
  ASSERT_TRUE(driver.tapText("收起"));
  EXPECT_EQ(panel->textViewContent()->text(), "");
  EXPECT_FALSE(panel->textViewContent()->isEditable());
}

// On a tall-screen phone the editor starts below the taller strip.
TEST_F(VoiceInput, TheEditorSitsBelowTheTallStrip) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  auto editor = EditVoiceTextView::create(UIScreen::mainScreen().bounds(), "文字");
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  EXPECT_EQ(editor->textViewContent()->frame().origin.y, 98);
  EXPECT_EQ(editor->textViewContent()->text(), "文字");
}

TEST_F(VoiceInput, WithoutARecogniserATapSaysSoAndThePanelKeepsItsWayOut) {
  SpeechRecognizer::setEngine(nullptr);
  auto host = panel->superview();
  panel->removeFromSuperview();
  panel = VoiceInputView::create(CGRectMake(0, 300, 375, 220));
  panel->setDelegate(answers);
  host->addSubview(panel);
  driver.settle();
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  EXPECT_TRUE(driver.findByText(VoiceController::kStartFailed));
  EXPECT_EQ(panel->status(), 1);
  EXPECT_TRUE(panel->viewSpectrum()->isHidden());
  EXPECT_TRUE(panel->btnSend()->isHidden());
  ASSERT_TRUE(driver.tap(panel->btnClose()));
  EXPECT_EQ(answers->closed, (Value{{"code", 0}, {"message", ""}, {"text", ""}, {"record", Value::array()}}));
}

}  // namespace

namespace {

// A start that fails on each phone, the panel at the foot of a screen as the web container lays it:
// what is said covers none of the panel's hint and controls.
TEST_F(VoiceInput, AFailedStartIsSaidClearOfThePanelOnEveryPhone) {
  SpeechRecognizer::setEngine(nullptr);
  for (const TestPhone& phone : kTestPhones) {
    SCOPED_TRACE(phone.name);
    UIScreen::mainScreen().setModel(phone.model);
    // One window at a time: the one before (the fixture's, the last phone's) goes.
    driver.keyWindow()->setHidden(true);
    auto screen = UIViewController::create();
    driver.showInWindow(screen);
    const CGRect bounds = screen->view()->bounds();
    const CGFloat home = phone.model == UIScreenModel::Phone375x812 || phone.model == UIScreenModel::Phone414x896 ? 34 : 0;
    panel = VoiceInputView::create(CGRectMake(0, bounds.size.height - home - 220, bounds.size.width, 220));
    panel->setDelegate(answers);
    screen->view()->addSubview(panel);
    driver.settle();
    ASSERT_TRUE(driver.tap(panel->btnRecord()));
    driver.settle();
    std::shared_ptr<UIView> said = driver.findByText(VoiceController::kStartFailed);
    ASSERT_TRUE(said);
    // The whole box the words come in.
    for (auto up = said; up; up = up->superview()) {
      if (std::dynamic_pointer_cast<ToastView>(up)) said = up;
    }
    auto frame = [](const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); };
    for (const std::shared_ptr<UIView>& part : {std::static_pointer_cast<UIView>(panel->lblTip()),
                                                std::static_pointer_cast<UIView>(panel->btnRecord()),
                                                std::static_pointer_cast<UIView>(panel->btnClose())}) {
      EXPECT_TRUE(CGRectIsEmpty(CGRectIntersection(frame(*said), frame(*part))))
          << "the words at " << frame(*said).origin.y << " cover a part at " << frame(*part).origin.y;
    }
    EXPECT_TRUE(driver.saveScreenPNG(std::string("search/voice_input_failed-") + phone.name + ".png"));
  }
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

}  // namespace
