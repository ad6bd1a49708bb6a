// Voice messages on real GStreamer pipelines and opencore-amr, with test inputs and silent outputs
// in place of the desktop's devices; time on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EMAudioPlayerUtil.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EMVoiceConverter.h"
#include "platform/audio/AmrNb.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/WaveFile.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIDevice.h"
#include "tests/app/chatkit/GstTestRegistry.h"
#include "tests/app/chatkit/SpeechFixture.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

namespace fs = std::filesystem;

// Gives empty Data when the file cannot be opened, because the iterators then start at the end.
// Callers that slice or index the result therefore check its size first.
Data bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file can
// be read back at once. The parent folder has to exist, since a file stream creates none.
void writeFile(const std::string& path, const Data& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Writes into the sandbox and gives the path.
std::string writeTo(AppSandbox& sandbox, const std::string& relative, const Data& bytes) {
  const std::string path = sandbox.path(relative);
  writeFile(path, bytes);
  return path;
}

// Collects what the stop completion delivers. Counting the calls lets a test tell an answer that
// never came, or came twice, from the single one it expects.
struct StopResult {
  int calls = 0;
  std::string path;
  // Starts at -1 because a failed recording reports 0, so an answer of 0 stays distinct from no
  // answer.
  long duration = -1;
  EMAudioError error;
};

// The manager, the audio session and the device are shared instances that live on from test to
// test, so this fixture clears them on both sides of each test instead of building new ones.
class VoiceTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    AVAudioSession::sharedInstance().reset();
    UIDevice::currentDevice().reset();
    manager.stopPlaying();
    manager.cancelCurrentRecording();
  }
  // Playing and recording stop before the devices are reset, so neither is still running when its
  // device settings change. The delegate is taken back because the manager outlives the test that
  // set it.
  void TearDown() override {
    manager.stopPlaying();
    manager.cancelCurrentRecording();
    manager.setDelegate({});
    AudioDevices::reset();
  }

  // Starts a recording of a finite test tone and waits until the input has given all of it.
  void recordTone(const std::string& name, const std::string& input) {
    // The description has to be in place before the start, because the start opens the input and
    // fails if it cannot.
    AudioDevices::setInputDescription(input);
    // Begins as an error, so the check below passes only if the completion has already run and
    // cleared it before the start returned.
    EMAudioError error = NSError{};
    manager.asyncStartRecordingWithFileName(name, [&](const EMAudioError& e) { error = e; });
    ASSERT_FALSE(error) << error->domain;
    ASSERT_TRUE(manager.isRecording());
    // Waiting for the end of the input makes the recorded sound depend on num-buffers and not on
    // the speed of the machine. The recording itself goes on until a test stops or cancels it.
    ASSERT_TRUE(sandbox.runUntil([] { return EMAudioRecorderUtil::recorder()->inputEnded(); }));
  }

  // The completion keeps a reference to the result and may run after this returns, so the caller's
  // result must stay alive until the answer has come. Tests wait for calls == 1 before they read
  // it.
  void stop(StopResult& result) {
    manager.asyncStopRecordingWithCompletion([&result](const std::string& path, long duration, const EMAudioError& e) {
      ++result.calls;
      result.path = path;
      result.duration = duration;
      result.error = e;
    });
  }

  // Puts a voice file straight into the manager's data folder, without a recording. At 8000
  // samples a second and 160 to a frame, 0.5 seconds gives 25 frames, a file of 6 + 25 * 32 = 806
  // bytes.
  std::string speechAmr(const std::string& name, double seconds) {
    const auto samples = speechLikeRecording(seconds);
    const std::string path = EMCDDeviceManager::dataPath() + "/" + name;
    writeFile(path, AmrNb::encode(samples.data(), samples.size()));
    return path;
  }

  EMCDDeviceManager& manager = EMCDDeviceManager::sharedInstance();
};

// Three seconds are 24000 samples, exactly 150 frames of 160, so no partial frame blurs the sizes
// expected below.
TEST_F(VoiceTest, AnAmrRoundTripOfSpeechKeepsItsLengthAndShape) {
  const auto speech = speechLikeRecording(3.0);
  const std::string wav = sandbox.path("Documents/speech.wav");
  const std::string amr = sandbox.path("Documents/speech.amr");
  const std::string back = sandbox.path("Documents/back.wav");
  writeFile(wav, WaveFile::encode(speech.data(), speech.size(), 8000, 1));

  ASSERT_EQ(EMVoiceConverter::wavToAmr(wav, amr), 0);
  const Data file = bytesOf(amr);
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "#!AMR\n");
  // 150 frames of 12.2 kbit/s: a header byte and 31 bytes each.
  EXPECT_EQ(file.size(), 6u + 150 * 32);
  // The frame type sits in bits 3 to 6 of the header byte, and the shift binds tighter than the
  // mask: 0x3C >> 3 is 7, the 12.2 kbit/s mode. Stepping by 32 is valid only while each frame has
  // that mode, so the first mismatch ends the test.
  for (std::size_t at = 6; at < file.size(); at += 32) ASSERT_EQ(file[at] >> 3 & 0x0F, 7) << at;

  ASSERT_EQ(EMVoiceConverter::amrToWav(amr, back), 0);
  const Data wave = bytesOf(back);
  const auto decoded = WaveFile::decode(wave.data(), wave.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sampleRate, 8000);
  EXPECT_EQ(decoded->channels, 1);
  // A 44-byte wave header, then 160 samples of two bytes for each frame: 44 + 48000 = 48044.
  EXPECT_EQ(wave.size(), 44u + 150 * 320);
  EXPECT_EQ(decoded->samples.size(), speech.size());
  // The codec is lossy, so the decoded samples are compared by shape and not for equality.
  EXPECT_GT(bestCorrelation(speech, decoded->samples, 400), 0.8);
}

TEST_F(VoiceTest, ConversionsOfWhatIsNotSoundMakeNoFileAndTooShortAWaveMakesAHeader) {
  auto& files = NSFileManager::defaultManager();
  const std::string notes = sandbox.path("Documents/notes.wav");
  // Plain letters carry neither the RIFF nor the AMR signature, so the same file serves as bad
  // input for both directions.
  writeFile(notes, Data(400, 'x'));
  EXPECT_FALSE(manager.convertWAVToAMR(notes, sandbox.path("Documents/notes.amr")));
  EXPECT_FALSE(files.fileExistsAtPath(sandbox.path("Documents/notes.amr")));
  EXPECT_FALSE(manager.convertAMRToWAV(notes, sandbox.path("Documents/notes2.wav")));
  EXPECT_FALSE(manager.convertAMRToWAV(sandbox.path("Documents/absent.amr"), sandbox.path("Documents/a.wav")));
  // Another sample rate would play at the wrong speed everywhere.
  const auto tone = speechLikeRecording(0.5);
  // The samples are the same kind as elsewhere and only the rate in the header differs, so the
  // refusal can come from nothing but the rate.
  writeFile(sandbox.path("Documents/16k.wav"), WaveFile::encode(tone.data(), tone.size(), 16000, 1));
  EXPECT_FALSE(manager.convertWAVToAMR(sandbox.path("Documents/16k.wav"), sandbox.path("Documents/16k.amr")));

  // 100 samples are fewer than the 160 of one frame, so nothing is encoded. The conversion still
  // succeeds and leaves just the six signature bytes.
  const std::vector<std::int16_t> short_(100, 1000);
  writeFile(sandbox.path("Documents/short.wav"), WaveFile::encode(short_.data(), short_.size(), 8000, 1));
  ASSERT_TRUE(manager.convertWAVToAMR(sandbox.path("Documents/short.wav"), sandbox.path("Documents/short.amr")));
  EXPECT_EQ(bytesOf(sandbox.path("Documents/short.amr")), Data({'#', '!', 'A', 'M', 'R', '\n'}));
}

// A "no data" frame is one byte and decodes to 160 samples: a received file of a megabyte asked for
// a gigabyte. Voices longer than the longest one decoded are refused, large files before reading.
TEST_F(VoiceTest, VoicesLongerThanAnyMessageAreRefusedBeforeTheyAreDecoded) {
  // Builds a file of 6 + frames bytes, since each such frame is its header byte alone: 0x7C >> 3 &
  // 0x0F is 15.
  const auto noData = [](std::size_t frames) {
    Data amr = {'#', '!', 'A', 'M', 'R', '\n'};
    amr.insert(amr.end(), frames, 0x7C);  // frame type 15, "no data"
    return amr;
  };
  // The temporary Data lives until the end of the full expression, so its pointer stays valid
  // throughout the decoding. This is the longest voice allowed, which shows that the limit itself
  // is accepted.
  const auto longest = AmrNb::decode(noData(AmrNb::kMaxFrames).data(), AmrNb::kMaxFrames + 6);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), AmrNb::kMaxFrames * 160);
  // One frame more is refused by the frame count, first by the decoder directly and then through
  // the manager's conversion.
  const Data over = noData(AmrNb::kMaxFrames + 1);
  EXPECT_FALSE(AmrNb::decode(over.data(), over.size()));
  EXPECT_FALSE(manager.convertAMRToWAV(writeTo(sandbox, "Documents/empty.amr", over), sandbox.path("Documents/empty.wav")));

  // Speech frames fill the file faster: one past the longest is also past the largest file.
  const auto tone = speechLikeRecording(0.02);
  // 0.02 seconds are 160 samples, so the encoder gives one frame. Without the six signature bytes,
  // 32 bytes remain that can be repeated to make a voice of any length.
  Data speech = AmrNb::encode(tone.data(), tone.size());
  const Data frame(speech.begin() + 6, speech.end());
  ASSERT_EQ(frame.size(), 32u);
  while (speech.size() <= AmrNb::kMaxFileBytes) speech.insert(speech.end(), frame.begin(), frame.end());
  EXPECT_FALSE(manager.convertAMRToWAV(writeTo(sandbox, "Documents/long.amr", speech), sandbox.path("Documents/long.wav")));
  EXPECT_FALSE(fs::exists(sandbox.path("Documents/long.wav")));
  // The loop stopped just past the size limit. Cutting back to exactly the limit shows that a file
  // of that size is still converted.
  speech.resize(AmrNb::kMaxFileBytes);
  EXPECT_TRUE(manager.convertAMRToWAV(writeTo(sandbox, "Documents/ten.amr", speech), sandbox.path("Documents/ten.wav")));
}

TEST_F(VoiceTest, ARecordingIsDeliveredAsAmrInTheVoiceFolderWithItsWholeSeconds) {
  // A fatal assertion inside a helper leaves only the helper, so this wrapper is needed to end the
  // test when the recording did not start.
  ASSERT_NO_FATAL_FAILURE(recordTone("1700000000123", "audiotestsrc num-buffers=40 wave=sine freq=300 volume=0.5"));
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryRecord);
  EXPECT_TRUE(AVAudioSession::sharedInstance().isActive());
  // The reported length follows the manual clock and is cut to whole seconds, not rounded: 2.9
  // becomes 2.
  sandbox.advance(2.9);
  StopResult result;
  stop(result);
  ASSERT_TRUE(sandbox.runUntil([&] { return result.calls == 1; }));
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.duration, 2);
  const std::string folder = sandbox.home() + "/Library/appdata/chatbuffer";
  EXPECT_EQ(result.path, folder + "/1700000000123.amr");
  const Data amr = bytesOf(result.path);
  ASSERT_GT(amr.size(), 6u + 32);
  EXPECT_EQ(std::string(amr.begin(), amr.begin() + 6), "#!AMR\n");
  // The recording is first written as a wave, which is removed once the AMR file has been made
  // from it.
  EXPECT_FALSE(fs::exists(folder + "/1700000000123.wav"));
  EXPECT_FALSE(manager.isRecording());
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryAmbient);
  EXPECT_FALSE(AVAudioSession::sharedInstance().isActive());
  // The tone survives the codec: a 300 Hz sine decodes to a signal of the same loudness.
  const auto decoded = AmrNb::decode(amr.data(), amr.size());
  ASSERT_TRUE(decoded);
  // A volume of 0.5 peaks near 16383 in 16-bit samples. Asking for 8000 leaves room for the
  // codec's loss but still fails on a voice that came out nearly silent.
  int most = 0;
  for (auto v : *decoded) most = std::max(most, std::abs(int(v)));
  EXPECT_GT(most, 8000);
}

TEST_F(VoiceTest, AStopExactlyAtTheMinimumIsKept) {
  ASSERT_NO_FATAL_FAILURE(recordTone("kept", "audiotestsrc num-buffers=10 wave=sine"));
  sandbox.advance(1.0);
  StopResult result;
  stop(result);
  ASSERT_TRUE(sandbox.runUntil([&] { return result.calls == 1; }));
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.duration, 1);
}

// The desktop without a microphone records silence (its default input then falls back to a silent
// test source), as a muted microphone does: no voice to send, and the caller hears why.
TEST_F(VoiceTest, ARecordingThatHoldsNoSoundFailsAndLeavesNoFile) {
  // The first input delivers buffers of zeros and the second ends without delivering a buffer, so
  // both a silent and an empty recording must lead to the same error. Both rounds use one file
  // name.
  for (const char* input : {"audiotestsrc num-buffers=40 wave=silence", "audiotestsrc num-buffers=0"}) {
    SCOPED_TRACE(input);
    ASSERT_NO_FATAL_FAILURE(recordTone("quiet", input));
    sandbox.advance(3);
    StopResult result;
    stop(result);
    ASSERT_TRUE(sandbox.runUntil([&] { return result.calls == 1; }));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, EMCDDeviceManager::kRecordNoSound);
    EXPECT_EQ(result.error->domain, ChatKitResources::localizedString("error.recordNoSound"));
    // Guards against a missing translation, where a lookup that hands back its key would satisfy
    // the comparison above.
    EXPECT_NE(result.error->domain, "error.recordNoSound");
    EXPECT_EQ(result.path, "");
    EXPECT_EQ(result.duration, 0);
    EXPECT_FALSE(fs::exists(EMCDDeviceManager::dataPath() + "/quiet.wav"));
    EXPECT_FALSE(fs::exists(EMCDDeviceManager::dataPath() + "/quiet.amr"));
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryAmbient);
  }
  // A faint sound is a voice all the same.
  ASSERT_NO_FATAL_FAILURE(recordTone("faint", "audiotestsrc num-buffers=40 wave=sine volume=0.001"));
  // A volume of 0.001 peaks near 33 of 32767, so what counts as no sound has to lie below that.
  sandbox.advance(3);
  StopResult result;
  stop(result);
  ASSERT_TRUE(sandbox.runUntil([&] { return result.calls == 1; }));
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.duration, 3);
}

// Follows a stop in two stages: the completion gets its error inside the call, while the recorder
// runs for another second and blocks a new start in the meantime.
TEST_F(VoiceTest, ATooShortRecordingAnswersAtOnceAndTheRecorderStopsASecondLater) {
  ASSERT_NO_FATAL_FAILURE(recordTone("short", "audiotestsrc num-buffers=10 wave=sine"));
  sandbox.advance(0.4);
  StopResult result;
  stop(result);
  ASSERT_EQ(result.calls, 1) << "answered before the call returns";
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, -100);
  EXPECT_EQ(result.error->domain, ChatKitResources::localizedString("error.recordTooShort"));
  EXPECT_NE(result.error->domain, "error.recordTooShort");
  EXPECT_EQ(result.path, "");
  EXPECT_EQ(result.duration, 0);
  EXPECT_TRUE(manager.isRecording());

  // Half of that second has passed, so the recorder is still busy and the new start is refused
  // with -102.
  sandbox.advance(0.5);
  EMAudioError again;
  manager.asyncStartRecordingWithFileName("next", [&](const EMAudioError& e) { again = e; });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code, -102);

  // Completes the second. The late stop then ends the recording and frees the session, but must
  // not call the completion again.
  sandbox.advance(0.5);
  ASSERT_TRUE(sandbox.runUntil([&] { return !manager.isRecording(); }));
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryAmbient);
  EXPECT_FALSE(AVAudioSession::sharedInstance().isActive());
}

TEST_F(VoiceTest, StartsAndStopsThatCannotWorkAnswerWithTheirErrors) {
  struct Case {
    const char* name;
    std::string fileName;
    std::string input;
    long code;
    const char* key;
  } cases[] = {
      {"no file name", "", "audiotestsrc num-buffers=1", -1, "error.notFound"},
      // The microphone cannot be opened: the start fails instead of reporting a recording.
      {"no microphone", "mute", "nosuchaudiosource", -1, "error.initRecorderFail"},
  };
  for (const Case& c : cases) {
    AudioDevices::setInputDescription(c.input);
    // Counted without running the loop, so the expected single call also shows that these failures
    // are answered before the start returns.
    int calls = 0;
    EMAudioError error;
    manager.asyncStartRecordingWithFileName(c.fileName, [&](const EMAudioError& e) {
      ++calls;
      error = e;
    });
    EXPECT_EQ(calls, 1) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, c.code) << c.name;
    EXPECT_EQ(error->domain, ChatKitResources::localizedString(c.key)) << c.name;
    EXPECT_FALSE(manager.isRecording()) << c.name;
  }
  // Both starts above failed, so there is nothing to stop. The -103 also shows that a failed start
  // leaves no half-begun recording behind.
  StopResult result;
  stop(result);
  ASSERT_EQ(result.calls, 1);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, -103);
  EXPECT_EQ(result.error->domain, ChatKitResources::localizedString("error.recordNotBegin"));
}

TEST_F(VoiceTest, ACancelledRecordingDeliversNothingAndKeepsItsWave) {
  ASSERT_NO_FATAL_FAILURE(recordTone("gone", "audiotestsrc num-buffers=10 wave=sine"));
  manager.cancelCurrentRecording();
  EXPECT_FALSE(manager.isRecording());
  // Lets pending work run first; otherwise a conversion started by mistake could write its AMR
  // file after the checks.
  sandbox.runUntilIdle();
  EXPECT_TRUE(fs::exists(EMCDDeviceManager::dataPath() + "/gone.wav"));
  EXPECT_FALSE(fs::exists(EMCDDeviceManager::dataPath() + "/gone.amr"));
}

TEST_F(VoiceTest, TheMeterReadsThePeakOfWhatIsRecorded) {
  EXPECT_EQ(manager.emPeekRecorderVoiceMeter(), 0);
  // A live tone at a tenth of full scale: -20 dB.
  AudioDevices::setInputDescription("audiotestsrc is-live=true wave=sine freq=200 volume=0.1");
  // A start without a completion is allowed, so success is read from isRecording instead. This
  // live input has no num-buffers and never ends by itself, which is why recordTone cannot be used
  // here.
  manager.asyncStartRecordingWithFileName("meter", nullptr);
  ASSERT_TRUE(manager.isRecording());
  // The predicate stores each reading, so the value checked afterwards is the very one that ended
  // the wait. The meter is linear, not in decibels: 10 to the power of -20/20 is 0.1.
  double level = 0;
  // The first buffers may be the converter's silence.
  ASSERT_TRUE(sandbox.runUntil([&] { return (level = manager.emPeekRecorderVoiceMeter()) > 0.05; }));
  EXPECT_NEAR(level, 0.1, 0.01);
  manager.cancelCurrentRecording();
  EXPECT_EQ(manager.emPeekRecorderVoiceMeter(), 0);
}

TEST_F(VoiceTest, PlayingMakesAWaveCopyOnceAndReturnsTheSessionToIdle) {
  // Without sync the sink takes buffers as fast as they come, so half a second of voice does not
  // cost real time.
  AudioDevices::setOutputDescription("fakesink sync=false");
  const std::string amr = speechAmr("played.amr", 0.5);
  const std::string wav = EMCDDeviceManager::dataPath() + "/played.wav";
  int ends = 0;
  EMAudioError error = NSError{};
  manager.asyncPlayingWithPath(amr, [&](const EMAudioError& e) {
    ++ends;
    error = e;
  });
  EXPECT_TRUE(manager.isPlaying());
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
  ASSERT_TRUE(sandbox.runUntil([&] { return ends == 1; }));
  EXPECT_FALSE(error);
  EXPECT_TRUE(fs::exists(wav));
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryAmbient);
  EXPECT_FALSE(AVAudioSession::sharedInstance().isActive());

  // The copy is used again, even once the voice file is gone.
  const auto written = fs::last_write_time(wav);
  // With the voice file gone, the second playing can succeed only from the wave copy, and the
  // unchanged write time shows that the copy was not made anew.
  fs::remove(amr);
  manager.asyncPlayingWithPath(amr, [&](const EMAudioError& e) {
    ++ends;
    error = e;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return ends == 2; }));
  EXPECT_FALSE(error);
  EXPECT_EQ(fs::last_write_time(wav), written);

  // Here neither a voice file nor a wave copy exists. The failure is answered inside the call, so
  // ends is already 3 without running the loop.
  manager.asyncPlayingWithPath(EMCDDeviceManager::dataPath() + "/absent.amr", [&](const EMAudioError& e) {
    ++ends;
    error = e;
  });
  EXPECT_EQ(ends, 3);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -101);
}

TEST_F(VoiceTest, AnOutputThatFailsMidwayEndsThePlaybackWithoutAnError) {
  // The output gives up after a few buffers: the player reports an unsuccessful end, which is an end
  // all the same; only a sound that cannot be decoded fails the playing.
  AudioDevices::setOutputDescription("identity error-after=4 ! fakesink sync=false");
  // Three seconds of voice are far more than four buffers, so the output fails before the sound is
  // over.
  const std::string amr = speechAmr("cut.amr", 3);
  int ends = 0;
  EMAudioError error;
  manager.asyncPlayingWithPath(amr, [&](const EMAudioError& e) {
    ++ends;
    error = e;
  });
  ASSERT_TRUE(manager.isPlaying());
  ASSERT_TRUE(sandbox.runUntil([&] { return ends == 1; }));
  EXPECT_FALSE(error) << error->domain;
  EXPECT_FALSE(manager.isPlaying());
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryAmbient);
}

TEST_F(VoiceTest, ANewPlayOrAStopEndsThePlaybackWithoutItsCompletion) {
  // A clock-bound sink plays in real time, far longer than the test takes.
  AudioDevices::setOutputDescription("fakesink sync=true");
  const std::string first = speechAmr("first.amr", 30);
  const std::string second = speechAmr("second.amr", 30);
  int firstEnds = 0, secondEnds = 0;
  manager.asyncPlayingWithPath(first, [&](const EMAudioError&) { ++firstEnds; });
  manager.asyncPlayingWithPath(second, [&](const EMAudioError&) { ++secondEnds; });
  // The path reported is that of the wave copy, not of the AMR file passed in.
  EXPECT_EQ(EMAudioPlayerUtil::playingFilePath(), EMCDDeviceManager::dataPath() + "/second.wav");
  // Replacing the first sound must not let its end return the session to idle, because the second
  // one still needs it.
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
  EXPECT_TRUE(AVAudioSession::sharedInstance().isActive());
  manager.stopPlaying();
  // Gives a late completion the chance to arrive before both counters are checked for zero.
  sandbox.runUntilIdle();
  EXPECT_EQ(firstEnds, 0);
  EXPECT_EQ(secondEnds, 0);
  EXPECT_FALSE(manager.isPlaying());
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryAmbient);
  EXPECT_FALSE(AVAudioSession::sharedInstance().isActive());
}

// Keeps the reports in order, so a test can check their sequence as well as their number.
class ProximityDelegate final : public EMCDDeviceManagerDelegate {
 public:
  void proximitySensorChanged(bool close) override { changes.push_back(close); }
  std::vector<bool> changes;
};

TEST_F(VoiceTest, TheProximitySensorReportsOnlyWhileEnabled) {
  auto delegate = std::make_shared<ProximityDelegate>();
  manager.setDelegate(delegate);
  ASSERT_TRUE(manager.isSupportProximitySensor());
  // The user is already near before monitoring starts, which gives no report. Enabling then
  // reports the present state at once, hence the single true below.
  UIDevice::currentDevice().setNearUser(true);
  EXPECT_TRUE(delegate->changes.empty());
  EXPECT_TRUE(manager.enableProximitySensor());
  EXPECT_TRUE(manager.isProximitySensorEnabled());
  EXPECT_EQ(delegate->changes, std::vector<bool>({true}));
  EXPECT_TRUE(manager.isCloseToUser());
  UIDevice::currentDevice().setNearUser(false);
  UIDevice::currentDevice().setNearUser(true);
  EXPECT_EQ(delegate->changes, std::vector<bool>({true, false, true}));
  EXPECT_TRUE(manager.disableProximitySensor());
  EXPECT_FALSE(manager.isCloseToUser());
  // A change after disabling adds nothing: the fourth entry comes from the disabling itself, after
  // true, false and true.
  UIDevice::currentDevice().setNearUser(false);
  EXPECT_EQ(delegate->changes.size(), 4u) << "turning monitoring off reads \"not near\" once";
}

}  // namespace
