// The voice input panel on the speech kit with a scripted recogniser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/search/RecordHelper.h"
#include "app/search/SpectrumView.h"
#include "app/search/VoiceController.h"
#include "app/search/VoiceInputView.h"
#include "platform/audio/AudioDevices.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/media/TestTone.h"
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
