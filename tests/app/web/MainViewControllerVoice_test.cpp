// The page's voice actions through the bridge, with a test tone as the microphone, a silent sink
// as the speaker and a scripted recogniser as the speech service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "app/search/RecordHelper.h"
#include "app/search/VoiceInputView.h"
#include "app/web/IATConfig.h"
#include "app/web/MainViewController.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/PcmRecorder.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace voice_test {
namespace {

// GStreamer keeps its plug-in registry in the build tree's test output, not the user's cache.
const bool kGstRegistry = setenv("GST_REGISTRY", testOutputPath("gstreamer-registry.bin").c_str(), 1) == 0;

const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>语音</title>"
    "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
    "function call(action,arg){var f=cfnbridge.vantrel[action]||function(a,s,e){"
    "cfnbridge.exec(s,e,'vantrelplugin',action,a===undefined?[]:[a]);};"
    "f(arg,function(m){answers.push(['ok',m===undefined?null:m]);},function(m){answers.push(['error',m]);});}"
    "</script></head><body><p>voice</p></body></html>";

// Half a second of a tone as the microphone gives it: 8000 samples of 16 bits.
const char* kHalfSecondTone =
    "audiotestsrc num-buffers=5 samplesperbuffer=1600 wave=sine freq=500 ! "
    "audio/x-raw,format=S16LE,rate=16000,channels=1 ! identity";

const Value kOK = {"ok", {{"code", 0}, {"message", ""}}};
const Value kParamError = {"error", {{"code", -1}, {"message", "参数错误"}}};

// The speech service as a test scripts it: what it was given, and the results it gives back.
class ScriptedRecognition final : public SpeechRecognitionEngine {
 public:
  bool supportsLanguage(const std::string& language) const override {
    return language == "zh_cn" || (language.empty() && defaultLanguage);
  }
  Outcome recognize(const std::map<std::string, std::string>& parameters, const Data& audio) override {
    std::lock_guard lock(mutex);
    heardParameters = parameters;
    heardAudio = audio;
    ++sessions;
    return outcome;
  }
  std::mutex mutex;
  Outcome outcome;
  // The client's own language serves a user that names none (the voice input panel).
  bool defaultLanguage = false;
  std::map<std::string, std::string> heardParameters;
  Data heardAudio;
  int sessions = 0;
};

std::string words(const std::vector<std::vector<std::string>>& segments) {
  Value ws = Value::array();
  for (const auto& segment : segments) {
    Value cw = Value::array();
    for (const auto& word : segment) cw.push_back({{"w", word}});
    ws.push_back({{"cw", cw}});
  }
  return Value{{"ws", ws}}.dump();
}

std::size_t mp3Files() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Sandbox::documents())) {
    count += entry.path().extension() == ".mp3";
  }
  return count;
}

class VoiceActionsTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    AudioDevices::setInputDescription(kHalfSecondTone);
    AudioDevices::setOutputDescription("fakesink sync=false");
    AVAudioSession::sharedInstance().reset();
    recognition = std::make_shared<ScriptedRecognition>();
    SpeechRecognizer::setEngine(recognition);
    stack = UINavigationController::create(UIViewController::create());
    window = driver.showInWindow(stack);
    server.setPage("/v.html", kPage);
    vc = MainViewController::create();
    vc->setStartPage(server.url("/v.html"));
    stack->pushViewController(vc, false);
    driver.settle();
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
  }
  void TearDown() override {
    SpeechRecognizer::setEngine(nullptr);
    AudioDevices::reset();
    AVAudioSession::sharedInstance().reset();
    UIDevice::currentDevice().setProximityMonitoringEnabled(false);
    UIApplication::sharedApplication().reset();
  }

  // A recording of the page's own, made through startRecord and stopRecord; its local id.
  std::string record() {
    EXPECT_EQ(ask(*vc, "startRecord"), kOK);
    EXPECT_TRUE(RunLoop::runUntil([&] { return vc->recorder() && vc->recorder()->inputEnded(); }));
    const Value stopped = ask(*vc, "stopRecord");
    return stopped[1].value("localId", "");
  }

  // A recording put in place as if recorded: `samples` of a 16-bit tone.
  std::string placeRecording(std::size_t samples) {
    const std::string id = RecordHelper::newVoiceLocalId();
    std::ofstream out(RecordHelper::getLocalFileFullPath(id), std::ios::binary);
    for (std::size_t i = 0; i < samples; ++i) {
      const std::int16_t value = static_cast<std::int16_t>((i / 16) % 2 ? 8000 : -8000);
      out.write(reinterpret_cast<const char*>(&value), 2);
    }
    return id;
  }

  void settle() {
    driver.settle();
    RunLoop::runUntilIdle();
  }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<ScriptedRecognition> recognition;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<MainViewController> vc;
};

TEST_F(VoiceActionsTest, ARecordingIsSixteenBitMonoAtSixteenKilohertzAndStopAnswersItsLocalId) {
  EXPECT_EQ(ask(*vc, "startRecord"), kOK);
  EXPECT_TRUE(vc->isStartRecord());
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayAndRecord);
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->recorder()->inputEnded(); }));

  const Value stopped = ask(*vc, "stopRecord");
  ASSERT_EQ(stopped[0], "ok");
  const std::string localId = stopped[1].value("localId", "");
  EXPECT_EQ(stopped[1], (Value{{"code", 0}, {"message", ""}, {"localId", localId}}));
  EXPECT_TRUE(RecordHelper::isVoiceLocalId(localId)) << localId;
  EXPECT_EQ(localId, vc->audioLocalId());
  EXPECT_FALSE(vc->isStartRecord());
  // Half a second of 16-bit samples, one channel, 16 kHz, no header.
  EXPECT_EQ(std::filesystem::file_size(RecordHelper::getLocalFileFullPath(localId)), 16000u);

  // Every recording is a new file.
  EXPECT_NE(record(), localId);
}

// An input that gives nothing, or only silence (a machine without a sound device falls back to a
// silent source): the recording failed, and no file is left for the page to play or upload.
TEST_F(VoiceActionsTest, ARecordingThatCapturedNothingIsAFailure) {
  for (const char* input : {"audiotestsrc num-buffers=0", "audiotestsrc wave=silence num-buffers=8"}) {
    SCOPED_TRACE(input);
    AudioDevices::setInputDescription(std::string(input) +
                                      " ! audio/x-raw,format=S16LE,rate=16000,channels=1 ! identity");
    EXPECT_EQ(ask(*vc, "startRecord"), kOK);
    const std::string localId = vc->audioLocalId();
    ASSERT_TRUE(RunLoop::runUntil([&] { return vc->recorder()->inputEnded(); }));
    EXPECT_EQ(ask(*vc, "stopRecord"), (Value{"error", {{"code", -1}, {"message", "没有录到声音"}}}));
    EXPECT_FALSE(vc->isStartRecord());
    EXPECT_FALSE(std::filesystem::exists(RecordHelper::getLocalFileFullPath(localId)));
    EXPECT_EQ(ask(*vc, "playVoice", "{localId:" + WebPageProbe::quote(localId) + "}"),
              (Value{"error", {{"code", -1}, {"message", "localId为空或者找不到音频文件"}}}));
  }
}

TEST_F(VoiceActionsTest, StopRecordWithoutARecordingAnswersTheErrorOnlyOnce) {
  const Value noRecording = {"error", {{"code", 0}, {"message", "没有开始录音"}}};
  EXPECT_EQ(ask(*vc, "stopRecord"), noRecording);
  record();
  const std::size_t before = answers(*vc).size();
  EXPECT_EQ(ask(*vc, "stopRecord"), noRecording) << "the recording already stopped";
  settle();
  EXPECT_EQ(answers(*vc).size(), before + 1) << "no second, successful answer follows";
}

// The recorder finishes a moment after stopRecord; a startRecord in that moment replaces it. The
// stop is still answered, with the recording it stopped.
TEST_F(VoiceActionsTest, AStopFollowedAtOnceByAStartIsAnsweredWithTheStoppedRecording) {
  EXPECT_EQ(ask(*vc, "startRecord"), kOK);
  const std::string first = vc->audioLocalId();
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->recorder()->inputEnded(); }));
  // Both in one turn of the page: the second command arrives before the first recorder finished.
  vc->webView()->stringByEvaluatingJavaScriptFromString("call('stopRecord');call('startRecord')");
  ASSERT_TRUE(waitForAnswers(*vc, 3));
  Value all = answers(*vc);
  // Two answers came: the start's at once, the stop's when its recorder finished.
  EXPECT_NE(vc->audioLocalId(), first);
  const Value stop = all[1][1].contains("localId") ? all[1] : all[2];
  const Value start = all[1][1].contains("localId") ? all[2] : all[1];
  EXPECT_EQ(start, kOK);
  EXPECT_EQ(stop, (Value{"ok", {{"code", 0}, {"message", ""}, {"localId", first}}}));
  EXPECT_EQ(std::filesystem::file_size(RecordHelper::getLocalFileFullPath(first)), 16000u);

  // The second recording is stopped on its own, once.
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->recorder()->inputEnded(); }));
  const Value second = ask(*vc, "stopRecord");
  EXPECT_EQ(second, (Value{"ok", {{"code", 0}, {"message", ""}, {"localId", vc->audioLocalId()}}}));
  settle();
  EXPECT_EQ(answers(*vc).size(), 4u);
}

TEST_F(VoiceActionsTest, WithoutTheMicrophoneTheUserIsToldAndNothingRecords) {
  const Value unavailable = {"error", {{"code", -1}, {"message", "麦克风不可用"}}};
  auto& session = AVAudioSession::sharedInstance();
  const std::size_t openings = AudioDevices::microphoneOpenings();

  session.setDeviceRecordPermission(AVAudioSessionRecordPermission::Denied);
  EXPECT_EQ(ask(*vc, "startRecord"), unavailable);
  auto alert = std::dynamic_pointer_cast<UIAlertView>(driver.frontAlert());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->tag(), 2000);
  EXPECT_EQ(alert->title(), "麦克风不可用");
  EXPECT_EQ(alert->message(), "请在iPhone的“设置－隐私－麦克风”选项中，允许岚拓澄帆访问麦克风。");
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  settle();
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), std::vector<std::string>{UIApplicationOpenSettingsURLString});
  EXPECT_FALSE(vc->isStartRecord());

  // Not asked yet: the first call is refused while the user is asked; once granted, the next records.
  session.setDeviceRecordPermission(AVAudioSessionRecordPermission::Undetermined);
  session.setUserAnswer(true);
  EXPECT_EQ(ask(*vc, "startRecord"), unavailable);
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  settle();
  EXPECT_EQ(session.recordPermission(), AVAudioSessionRecordPermission::Granted);
  EXPECT_EQ(AudioDevices::microphoneOpenings(), openings) << "no microphone was opened";
  EXPECT_EQ(ask(*vc, "startRecord"), kOK);
}

TEST_F(VoiceActionsTest, PlayingMakesOneMp3AndTheEndIsAnsweredOncePerRequest) {
  // Played in real time, so each end comes after the answer to the play.
  AudioDevices::setOutputDescription("fakesink sync=true");
  const std::string id = placeRecording(4000);
  call(*vc, "onVoicePlayEnd");
  EXPECT_EQ(ask(*vc, "playVoice", "{localId:'" + id + "'}"), kOK);
  EXPECT_TRUE(UIDevice::currentDevice().isProximityMonitoringEnabled());
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  EXPECT_EQ(answers(*vc)[1], (Value{"ok", {{"code", 0}, {"message", ""}, {"localId", id}}}));
  EXPECT_FALSE(UIDevice::currentDevice().isProximityMonitoringEnabled());
  EXPECT_EQ(mp3Files(), 1u);

  // The same recording again: the same player from the start, no new MP3; its end is told only to a
  // page that asked again.
  EXPECT_EQ(ask(*vc, "playVoice", "{localId:'" + id + "'}"), kOK);
  ASSERT_TRUE(RunLoop::runUntil([&] { return !vc->player()->isPlaying(); }));
  settle();
  EXPECT_EQ(answers(*vc).size(), 3u);
  EXPECT_EQ(mp3Files(), 1u);
  EXPECT_EQ(vc->arr_player().size(), 1u);
  call(*vc, "onVoicePlayEnd");
  EXPECT_EQ(ask(*vc, "playVoice", "{localId:'" + id + "'}"), kOK);
  ASSERT_TRUE(waitForAnswers(*vc, 5));
  EXPECT_EQ(answers(*vc)[4][1]["localId"], id);
}

TEST_F(VoiceActionsTest, PausingAndStoppingAnswerOkAndAStoppedPlaybackTellsNoEnd) {
  // A speaker bound to the clock plays this minute in real time, far beyond the test.
  AudioDevices::setOutputDescription("fakesink sync=true");
  const std::string id = placeRecording(60 * 16000);
  call(*vc, "onVoicePlayEnd");
  EXPECT_EQ(ask(*vc, "playVoice", "{localId:'" + id + "'}"), kOK);
  ASSERT_EQ(vc->arr_player().size(), 1u);
  auto player = vc->arr_player()[0].player;
  EXPECT_TRUE(player->isPlaying());

  EXPECT_EQ(ask(*vc, "pauseVoice", "{localId:'" + id + "'}"), kOK);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(UIDevice::currentDevice().isProximityMonitoringEnabled());
  EXPECT_EQ(ask(*vc, "playVoice", "{localId:'" + id + "'}"), kOK);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(ask(*vc, "stopVoice", "{localId:'" + id + "'}"), kOK);
  EXPECT_FALSE(player->isPlaying());
  // Unknown recordings still answer OK; a missing argument is the parameter error.
  EXPECT_EQ(ask(*vc, "pauseVoice", "{localId:'cfnVoice_none.pcm'}"), kOK);
  EXPECT_EQ(ask(*vc, "stopVoice", "{}"), kOK);
  EXPECT_EQ(ask(*vc, "pauseVoice"), kParamError);
  EXPECT_EQ(ask(*vc, "stopVoice", "'x'"), kParamError);
  settle();
  EXPECT_EQ(answers(*vc).size(), 8u) << "onVoicePlayEnd was not answered";
}

TEST_F(VoiceActionsTest, ALocalIdIsARecordingsNameOrRefusedNeverAPath) {
  const Value missingPlay = {"error", {{"code", -1}, {"message", "localId为空或者找不到音频文件"}}};
  const Value missingTranslate = {"ok", {{"code", -1}, {"message", "localId为空或者找不到音频文件"}}};
  // A file outside the pattern that does exist must still be refused.
  std::ofstream(Sandbox::documents() + "/notes.pcm") << "abcd";
  std::ofstream(Sandbox::home() + "/outside.pcm") << "abcd";
  struct Case {
    std::string argument;
    Value play;
    Value translate;
  };
  const Case cases[] = {
      {"{}", missingPlay, missingTranslate},
      {"{localId:''}", missingPlay, missingTranslate},
      {"{localId:'" + RecordHelper::newVoiceLocalId() + "'}", missingPlay, missingTranslate},
      {"{localId:'notes.pcm'}", kParamError, kParamError},
      {"{localId:'../outside.pcm'}", kParamError, kParamError},
      {"{localId:'cfnVoice_../../outside.pcm'}", kParamError, kParamError},
      {"{localId:'cfnVoice_0123.pcm'}", kParamError, kParamError},
      {"'cfnVoice_x.pcm'", kParamError, kParamError},
      {"undefined", kParamError, kParamError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(*vc, "playVoice", c.argument), c.play) << c.argument;
    EXPECT_EQ(ask(*vc, "translateVoice", c.argument), c.translate) << c.argument;
  }
  EXPECT_TRUE(vc->arr_player().empty());
  EXPECT_EQ(mp3Files(), 0u);
  EXPECT_EQ(recognition->sessions, 0);
}

TEST_F(VoiceActionsTest, TranslationRecognisesOnlyTheNamedFileWithTheDictationSettings) {
  const std::string id = placeRecording(3200);
  recognition->outcome.results = {words({{"你好"}}), words({{"世", "界"}, {"。"}})};
  const std::size_t openings = AudioDevices::microphoneOpenings();

  EXPECT_EQ(ask(*vc, "translateVoice", "{localId:'" + id + "'}"),
            (Value{"ok", {{"code", 0}, {"message", ""}, {"text", "你好世界。"}}}));
  EXPECT_EQ(recognition->heardAudio.size(), 6400u) << "the whole file, as it is";
  const std::map<std::string, std::string> expected = {
      {"domain", "iat"},          {"result_type", "json"}, {"audio_source", "-1"},   {"speech_timeout", "60000"},
      {"vad_eos", "10000"},       {"vad_bos", "10000"},    {"net_timeout", "20000"}, {"sample_rate", "16000"},
      {"language", "zh_cn"},      {"punctuation", "1"},
  };
  EXPECT_EQ(recognition->heardParameters, expected);
  EXPECT_EQ(&IATConfig::sharedInstance(), &IATConfig::sharedInstance());
  // The live microphone stays off: only the file was heard.
  settle();
  EXPECT_EQ(AudioDevices::microphoneOpenings(), openings);
  ASSERT_TRUE(vc->pcmRecorder());
  EXPECT_FALSE(vc->pcmRecorder()->isRecording());
  EXPECT_EQ(vc->pcmRecorder()->sampleRate(), 16000);
  EXPECT_EQ(answers(*vc).size(), 1u) << "one answer for all the partial results";

  // Nothing recognised: an empty text.
  recognition->outcome.results.clear();
  EXPECT_EQ(ask(*vc, "translateVoice", "{localId:'" + id + "'}"),
            (Value{"ok", {{"code", 0}, {"message", ""}, {"text", ""}}}));
}

TEST_F(VoiceActionsTest, WithoutARecognitionServiceTranslationIsNotAvailable) {
  const std::string id = placeRecording(1600);
  SpeechRecognizer::setEngine(nullptr);
  EXPECT_EQ(ask(*vc, "translateVoice", "{localId:'" + id + "'}"),
            (Value{"error", {{"code", -4}, {"message", "功能暂不可用"}}}));
  EXPECT_EQ(AudioDevices::microphoneOpenings(), 0u);
}

// The page's dictation: startRecord with {"voiceInput": true} shows the panel over the page and its
// send or close answers that very command, once, with the panel's dictionary.
TEST_F(VoiceActionsTest, TheVoiceInputPanelAnswersThePendingRecordCommand) {
  const std::string dictation = "{voiceInput:true}";
  {
    std::lock_guard lock(recognition->mutex);
    recognition->outcome.results = {"明天上午开会"};
  }
  recognition->defaultLanguage = true;
  const std::size_t before = answers(*vc).size();
  call(*vc, "startRecord", dictation);
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->voiceInputView() != nullptr; }));
  auto panel = vc->voiceInputView();
  EXPECT_EQ(panel->superview().get(), vc->view().get());
  EXPECT_FALSE(vc->isStartRecord()) << "the panel records, not the page's recorder";
  settle();
  EXPECT_EQ(answers(*vc).size(), before) << "nothing is answered while the panel is up";

  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  ASSERT_TRUE(driver.tap(panel->btnRecord()));
  ASSERT_TRUE(RunLoop::runUntil([&] { return !panel->btnSend()->isHidden(); }));
  // The container's web view lies under its translucent bar; the panel sits at the page's foot.
  LayoutCheckOptions underBars;
  underBars.extendsUnderTopBars = true;
  EXPECT_TRUE(driver.saveScreenPNG("web/voice_input_panel.png", underBars));
  EXPECT_EQ(panel->frame().origin.y + panel->frame().size.height, vc->view()->bounds().size.height);
  const Value records = panel->arrRecord();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(driver.tap(panel->btnSend()));
  EXPECT_FALSE(panel->superview());
  EXPECT_FALSE(vc->voiceInputView());
  ASSERT_TRUE(waitForAnswers(*vc, before + 1));
  const Value sent = answers(*vc)[before];
  ASSERT_EQ(sent[0], "ok");
  EXPECT_EQ(sent[1]["code"], 0);
  EXPECT_EQ(sent[1]["message"], "");
  EXPECT_EQ(sent[1]["text"], "明天上午开会");
  ASSERT_EQ(sent[1]["record"].size(), 1u);
  EXPECT_EQ(sent[1]["record"][0]["local_id"], records[0]["local_id"]);
  EXPECT_EQ(sent[1]["record"][0]["record_time"], records[0]["record_time"]);
  EXPECT_NEAR(sent[1]["record"][0]["total_time"].get<double>(), records[0]["total_time"].get<double>(), 1e-3);

  // Closing answers the newer command with the empty dictation.
  call(*vc, "startRecord", dictation);
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->voiceInputView() != nullptr; }));
  ASSERT_TRUE(driver.tap(vc->voiceInputView()->btnClose()));
  ASSERT_TRUE(waitForAnswers(*vc, before + 2));
  EXPECT_EQ(answers(*vc)[before + 1],
            (Value{"ok", {{"code", 0}, {"message", ""}, {"text", ""}, {"record", Value::array()}}}));
  settle();
  EXPECT_EQ(answers(*vc).size(), before + 2) << "each command is answered once";
}

// A newer dictation replaces a panel that is recording: the shared recorder and recogniser stop with
// it, and the new panel records.
TEST_F(VoiceActionsTest, ANewerDictationStopsTheRecordingOfThePanelItReplaces) {
  recognition->defaultLanguage = true;
  call(*vc, "startRecord", "{voiceInput:true}");
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->voiceInputView() != nullptr; }));
  auto first = vc->voiceInputView();
  ASSERT_TRUE(driver.tap(first->btnRecord()));
  ASSERT_TRUE(PcmRecorder::sharedInstance()->isRecording());
  call(*vc, "startRecord", "{voiceInput:true}");
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->voiceInputView() && vc->voiceInputView() != first; }));
  EXPECT_FALSE(first->superview());
  EXPECT_FALSE(PcmRecorder::sharedInstance()->isRecording());
  EXPECT_FALSE(SpeechRecognizer::sharedInstance()->isListening());
  ASSERT_TRUE(driver.tap(vc->voiceInputView()->btnRecord()));
  EXPECT_EQ(vc->voiceInputView()->status(), 2);
  EXPECT_TRUE(PcmRecorder::sharedInstance()->isRecording());
  EXPECT_TRUE(driver.shownToast().empty()) << "no 启动失败";
  ASSERT_TRUE(driver.tap(vc->voiceInputView()->btnRecord()));
  settle();
}

TEST_F(VoiceActionsTest, WithoutTheMicrophoneNoVoiceInputPanelIsShown) {
  AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Denied);
  EXPECT_EQ(ask(*vc, "startRecord", "{voiceInput:true}"),
            (Value{"error", {{"code", -1}, {"message", "麦克风不可用"}}}));
  EXPECT_FALSE(vc->voiceInputView());
  ASSERT_TRUE(driver.pressAlertButton("取消"));
}

}  // namespace
}  // namespace voice_test
