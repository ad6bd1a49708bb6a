// The voice search screen on the speech kit with a scripted recogniser, and its level bars.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Utility.h"
#include "app/search/SpectrumView.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VoiceController.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/media/TestTone.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Answers every dictation with the texts it was given, in order; remembers the parameters.
class ScriptedRecognition final : public SpeechRecognitionEngine {
 public:
  bool supportsLanguage(const std::string&) const override { return true; }
  // Hands back the whole list in one outcome and keeps it, so a second dictation gets the same
  // texts unless the test changes them in between. An empty list gives an outcome without results
  // and without an error.
  Outcome recognize(const std::map<std::string, std::string>& parameters, const Data&) override {
    seen = parameters;
    return {texts, std::nullopt};
  }
  std::vector<std::string> texts;
  std::map<std::string, std::string> seen;
};

// SetUp only prepares the devices and services; each test calls present() itself, so it can first
// replace the engine, the texts or the permission that the opening screen will meet.
class VoiceSearch : public AppSandboxTest {
 protected:
  void SetUp() override {
    // Offline, so the pushed search answers from the device alone.
    Reachability::setOverride(Reachability::Status::NotReachable);
    AudioDevices::setInputDescription(kTestToneInput);
    // The fixture keeps its own pointer to the installed engine, so a test can still change the
    // texts after the screen is up.
    engine = std::make_shared<ScriptedRecognition>();
    SpeechRecognizer::setEngine(engine);
    AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Granted);
  }
  // The engine, audio input, session and reachability are shared by the whole process and would
  // otherwise carry over into the next test.
  void TearDown() override {
    SpeechRecognizer::setEngine(nullptr);
    AudioDevices::reset();
    AVAudioSession::sharedInstance().reset();
    UIApplication::sharedApplication().reset();
    Reachability::setOverride(std::nullopt);
  }
  // Opens the voice screen over a host that is the root of a navigation stack, and reads it back
  // from the host once the driver has settled. The result is null when no VoiceController was
  // presented, so callers check it before use.
  std::shared_ptr<VoiceController> present() {
    host = VTViewController::create();
    stack = UINavigationController::create(host);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    VoiceController::registerStoryboard();
    VoiceController::presentFrom(host);
    driver.settle();
    return std::dynamic_pointer_cast<VoiceController>(host->presentedViewController());
  }

  std::shared_ptr<ScriptedRecognition> engine;
  UIDriver driver;
  std::shared_ptr<VTViewController> host;
  std::shared_ptr<UINavigationController> stack;
};

TEST_F(VoiceSearch, TheSentenceOfAllResultsOpensTheSearchOnTheOpenersStack) {
  engine->texts = {"呼叫", "张三"};
  auto voice = present();
  ASSERT_TRUE(voice);
  EXPECT_FALSE(voice->viewRecognizer()->isHidden());
  EXPECT_TRUE(voice->viewGuide()->isHidden());
  EXPECT_EQ(voice->lblTip()->text(), "试试 “我要找张三”");
  // Read from the shared recogniser while the screen is listening; the same key is read again at
  // the end of the test, when it must be empty.
  EXPECT_EQ(SpeechRecognizer::sharedInstance()->parameter(SpeechRecognizer::kVadEos), "1500");
  EXPECT_EQ(SpeechRecognizer::sharedInstance()->parameter(SpeechRecognizer::kVadBos), "10000");
  EXPECT_TRUE(driver.saveScreenPNG("search/voice_listening.png"));
  // The hint changes with time alone: the second one shows after 1 second, and 5 seconds in the
  // first is back.
  sandbox.advance(1.0);
  EXPECT_EQ(voice->lblTip()->text(), "试试 “呼叫李四”");
  sandbox.advance(4.0);
  EXPECT_EQ(voice->lblTip()->text(), "试试 “我要找张三”");

  ASSERT_TRUE(driver.tapText("说完了"));
  // The tap does not finish the session at once, so the test waits for the screen to leave, then
  // lets the push settle before it looks at the top of the stack.
  ASSERT_TRUE(sandbox.runUntil([&] { return !host->presentedViewController(); }));
  driver.settle();
  auto search = std::dynamic_pointer_cast<VTContactSearchViewController>(stack->topViewController());
  ASSERT_TRUE(search);
  EXPECT_EQ(search->searchAction(), 1);
  // The two results are joined in order with nothing between them: "呼叫" and "张三" give "呼叫张三".
  EXPECT_EQ(search->currentSearchKeyword(), "呼叫张三");
  EXPECT_FALSE(stack->isNavigationBarHidden());
  // The sentence was logged; the recogniser was left without the screen's parameters.
  const Value events = Utility::oldestEvents(10);
  // Calling back() on an empty array is undefined, so this has to stop the test first.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event_id"], "20000_00_07");
  EXPECT_EQ(events.back()["event_value"]["value"], "呼叫张三");
  EXPECT_EQ(SpeechRecognizer::sharedInstance()->parameter(SpeechRecognizer::kVadEos), "");
}

TEST_F(VoiceSearch, NothingRecognisedLeavesTheGuideToSpeakAgain) {
  engine->texts = {};
  auto voice = present();
  ASSERT_TRUE(voice);
  ASSERT_TRUE(driver.tapText("说完了"));
  ASSERT_TRUE(sandbox.runUntil([&] { return !voice->viewGuide()->isHidden(); }));
  EXPECT_EQ(host->presentedViewController(), voice);
  const Value events = Utility::oldestEvents(10);
  ASSERT_FALSE(events.empty());
  // An empty sentence is logged too, with an empty value.
  EXPECT_EQ(events.back()["event_value"]["value"], "");
  EXPECT_TRUE(driver.saveScreenPNG("search/voice_guide.png"));
  // Speaking again listens again.
  engine->texts = {"我的待办"};
  ASSERT_TRUE(driver.tapText("点击说话"));
  EXPECT_FALSE(voice->viewRecognizer()->isHidden());
  ASSERT_TRUE(driver.tapText("说完了"));
  // The same screen, now given a text, leaves as it would after a first try.
  ASSERT_TRUE(sandbox.runUntil([&] { return !host->presentedViewController(); }));
}

// A session the service ends without a last result (its own time-out, a dropped connection) is
// reported as completed: the panel goes down whether or not an error came with it. The recogniser
// here always sends a last result first, so the report is delivered as the service would.
TEST_F(VoiceSearch, ACompletionWithOrWithoutAnErrorTakesTheListeningPanelDown) {
  auto voice = present();
  ASSERT_TRUE(voice);
  // Both rounds use one screen. The tap that ends a round starts listening again, which the check
  // at the top of the next round relies on.
  for (const bool withError : {false, true}) {
    SCOPED_TRACE(withError ? "error" : "no error");
    ASSERT_FALSE(voice->viewRecognizer()->isHidden());
    const NSError error{"speech", 20001, "no speech"};
    // The session is over on the service's side, then reported.
    SpeechRecognizer::sharedInstance()->cancel();
    // A null pointer means the session ended without an error. The error object lives only for
    // this round.
    voice->onCompleted(withError ? &error : nullptr);
    EXPECT_TRUE(voice->viewRecognizer()->isHidden());
    EXPECT_FALSE(voice->viewGuide()->isHidden());
    EXPECT_EQ(host->presentedViewController(), voice) << "the screen stays for another try";
    ASSERT_TRUE(driver.tapText("点击说话"));
  }
}

TEST_F(VoiceSearch, WithoutARecogniserEveryTapToSpeakSaysSoAndCloseLeaves) {
  // Taken away before the screen opens, so the start made on opening fails and the message is
  // there before any tap.
  SpeechRecognizer::setEngine(nullptr);
  auto voice = present();
  ASSERT_TRUE(voice);
  EXPECT_TRUE(voice->viewRecognizer()->isHidden());
  EXPECT_TRUE(driver.findByText(VoiceController::kStartFailed));
  // Waits one second past the toast's duration. If the first message were still up, the search
  // after the next tap could find that one and prove nothing.
  sandbox.advance(ToastView::kDefaultDuration + 1);
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_FALSE(driver.findByText(VoiceController::kStartFailed));
  // A tap to speak again is answered where it was made, not by a listening look that never ends.
  ASSERT_TRUE(driver.tapText("点击说话"));
  EXPECT_TRUE(driver.findByText(VoiceController::kStartFailed));
  EXPECT_TRUE(voice->viewRecognizer()->isHidden());
  EXPECT_FALSE(voice->viewGuide()->isHidden());
  ASSERT_TRUE(driver.tapText("关闭"));
  ASSERT_TRUE(sandbox.runUntil([&] { return !host->presentedViewController(); }));
}

TEST_F(VoiceSearch, WithoutTheMicrophoneTheAlertLeadsToTheSettings) {
  // Must come before present(), as it replaces the permission granted in SetUp. The alert then
  // takes the place of the screen, which is why the cast yields null.
  AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Denied);
  auto voice = present();
  EXPECT_FALSE(voice);
  EXPECT_EQ(driver.alertTitle(), "麦克风不可用");
  driver.pressAlertButton("设置");
  const auto& opened = UIApplication::sharedApplication().openedURLs();
  // Checks that the button opened something, not which address.
  ASSERT_FALSE(opened.empty());
}

TEST(SpectrumBars, VolumesMapToLevelsAndTheBarsAreMadeOnce) {
  auto bars = SpectrumView::create(CGRectMake(0, 0, 300, 100));
  EXPECT_TRUE(bars->itemArray().empty());
  struct Case {
    double x;
    double level;
  };
  // From -30 to 0 the level rises by 16. A straight line through those two points would give about
  // -1.3 at -40, but the level expected there is 1.
  for (const Case& c : {Case{-30, 4}, Case{0, 20}, Case{-40, 1}}) {
    bars->setLevel(c.x);
    // The newest level is at the front of the list.
    EXPECT_DOUBLE_EQ(bars->levelArray().front(), c.level) << c.x;
  }
  // Three calls leave ten levels, so the list's length does not follow the number of calls.
  EXPECT_EQ(bars->levelArray().size(), 10u);
  for (int i = 0; i < 3; ++i) bars->setItemLevelCallback([] {});
  // The bars are absent until a callback is set. Three calls still give 20 bars, two for each of
  // the ten levels, where making them anew each time would give 60.
  EXPECT_EQ(bars->itemArray().size(), 20u);
}

}  // namespace
