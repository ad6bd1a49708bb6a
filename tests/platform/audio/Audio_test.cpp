// Recording, playback and MP3 encoding on real GStreamer pipelines and LAME, with test inputs and
// silent outputs in place of the desktop's devices.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AVAudioRecorder.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/MP3Encoder.h"
#include "platform/audio/WaveFile.h"
#include "platform/foundation/RunLoop.h"
#include "tests/platform/audio/AudioFixtures.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// The whole file is read through stream iterators. A file that cannot be opened gives an empty
// vector, not an error, so callers check the size before they index into the bytes.
std::vector<std::uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces an existing file. The temporary stream closes, and so flushes, at the end of the
// statement, which lets a test open the path on its very next line.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// One delegate serves both recorders and players. It counts ends rather than setting flags, so a
// test can wait for the first or second report and can also show that no extra one came.
// `lastSuccess` is shared by both kinds and holds only the latest end.
class Finished final : public AVAudioRecorderDelegate, public AVAudioPlayerDelegate {
 public:
  void audioRecorderDidFinishRecording(AVAudioRecorder&, bool successfully) override {
    ++recordings;
    lastSuccess = successfully;
  }
  void audioPlayerDidFinishPlaying(AVAudioPlayer&, bool successfully) override {
    ++playbacks;
    lastSuccess = successfully;
  }
  // Leaves `playbacks` and `lastSuccess` alone, so a decoding error can be told apart from a
  // playback that ended without success.
  void audioPlayerDecodeErrorDidOccur(AVAudioPlayer&, const NSError&) override { ++decodeErrors; }
  int recordings = 0;
  int playbacks = 0;
  int decodeErrors = 0;
  bool lastSuccess = false;
};

class AudioTest : public AppSandboxTest {
 protected:
  // The tests choose their devices through static calls, so without this reset a test's input or
  // output would still be set for the next one.
  void TearDown() override { AudioDevices::reset(); }

  // An MP3 of a 440 Hz tone of `seconds`, made by the encoder under test.
  std::string mp3Of(double seconds) {
    const auto samples = tone(seconds, 440, 0.5);
    const auto mp3 = MP3Encoder::encode(samples.data(), samples.size(), {});
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // string cannot do. After a failed encoding an empty file is written instead. The path is the
    // same on each call, so a second call in one test replaces the first tone.
    EXPECT_TRUE(mp3);
    const std::string path = sandbox.path("Documents/tone.mp3");
    writeFile(path, mp3 ? *mp3 : std::vector<std::uint8_t>());
    return path;
  }

  // GoogleTest builds a new fixture for each test, so the counts start at zero. The fixture's own
  // reference keeps them readable whatever the recorder or player does with its delegate.
  std::shared_ptr<Finished> finished = std::make_shared<Finished>();
};

// 10 buffers of 4410 samples are 44100, one second at 44.1 kHz. Rate, sample type and channel
// count all differ from what the file must hold, so the recorder has to convert each of them.
TEST_F(AudioTest, TheRecorderWritesExactlyTheAskedSampleFormatWhateverTheInputGives) {
  // One second of a 1 kHz tone at half volume, as 44.1 kHz stereo floating-point samples.
  AudioDevices::setInputDescription(
      "audiotestsrc num-buffers=10 samplesperbuffer=4410 wave=sine freq=1000 volume=0.5 ! "
      "audio/x-raw,format=F32LE,rate=44100,channels=2 ! identity");
  const std::string path = sandbox.path("Documents/take.pcm");
  auto recorder = AVAudioRecorder::create(path, AVAudioRecordSettings{}, nullptr);
  ASSERT_TRUE(recorder);
  recorder->setDelegate(finished);
  ASSERT_TRUE(recorder->record());
  EXPECT_TRUE(recorder->isRecording());
  // Stopping before the source has used up its ten buffers could cut the tone short, and the
  // sample count below would then fall under 16000.
  ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->inputEnded(); }));
  recorder->stop();
  ASSERT_TRUE(RunLoop::runUntil([&] { return finished->recordings == 1; }));
  EXPECT_TRUE(finished->lastSuccess);
  EXPECT_FALSE(recorder->isRecording());

  const auto bytes = bytesOf(path);
  // Half a sample at the end would be a fault of its own. The check also guards the copy below:
  // the vector's length is rounded down, so an odd size would write one byte past it.
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  // 16-bit, one channel, 16 kHz: a second is 16000 samples (a float or stereo file would be 2 to 4 times longer).
  EXPECT_NEAR(static_cast<double>(samples.size()), 16000, 64);
  EXPECT_NEAR(peak(samples), 0.5 * 32767, 0.05 * 32767);
  // The tone starts upwards from zero, and a rise counts only after a low, so 1000 periods give
  // about 999 swings. A tone played at the wrong speed could still have the right length, but not
  // this count.
  EXPECT_NEAR(static_cast<double>(risingSwings(samples)), 1000, 10) << "the tone keeps its pitch";
}

TEST_F(AudioTest, AWavePathGetsAHeaderWithItsSizesAndTheMetersReadThePeak) {
  // A second of a tone at a tenth of full scale: -20 dB.
  AudioDevices::setInputDescription("audiotestsrc num-buffers=10 samplesperbuffer=800 wave=sine freq=500 volume=0.1");
  AVAudioRecordSettings settings;
  settings.sampleRate = 8000;
  // The upper-case extension is deliberate: the settings ask only for a rate, so the path alone
  // calls for the header, whatever its case.
  const std::string path = sandbox.path("Documents/take.WAV");
  auto recorder = AVAudioRecorder::create(path, settings, nullptr);
  ASSERT_TRUE(recorder);
  recorder->setDelegate(finished);
  recorder->setMeteringEnabled(true);
  // Before any sound has arrived the meter reads its floor, not 0, which would mean full scale.
  EXPECT_EQ(recorder->peakPowerForChannel(0), -160);
  ASSERT_TRUE(recorder->record());
  ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->inputEnded(); }));
  recorder->updateMeters();
  EXPECT_NEAR(recorder->peakPowerForChannel(0), -20, 0.5);
  // Half the peak power is 10·log10(0.5), about -3 dB, so a peak of -20 gives a mean of -23.
  EXPECT_NEAR(recorder->averagePowerForChannel(0), -23, 0.5) << "a sine's mean power is 3 dB under its peak";
  // The input has ended, so no new buffer arrives between the two updates. The second must keep
  // the last reading and not fall back to the floor.
  recorder->updateMeters();
  EXPECT_NEAR(recorder->peakPowerForChannel(0), -20, 0.5) << "held between buffers";
  recorder->stop();
  ASSERT_TRUE(RunLoop::runUntil([&] { return finished->recordings == 1; }));
  ASSERT_TRUE(finished->lastSuccess);

  const auto bytes = bytesOf(path);
  ASSERT_GT(bytes.size(), 44u);
  // Reads a little-endian field. Each byte is widened before its shift, since a byte of 128 or
  // more moved up 24 bits would not fit a signed int. The size check above keeps the header
  // offsets in range.
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first eight bytes, and the data size the whole 44-byte
  // header. For 8000 samples the file has 16044 bytes, and the fields hold 16036 and 16000.
  EXPECT_EQ(u32(4), bytes.size() - 8);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(24), 8000u);
  EXPECT_EQ(bytes[22], 1) << "one channel";
  EXPECT_EQ(bytes[34], 16) << "16 bits";
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32(40), bytes.size() - 44);
  EXPECT_NEAR(static_cast<double>(bytes.size() - 44) / 2, 8000, 32);
}

// Sound is a whole sample that is not zero, read as the recorder writes files: a WAVE file's header
// is not sound, a sample past the first read is found, and a real recording of digital silence (what
// a machine without a microphone records) holds none.
TEST_F(AudioTest, ARecordingHoldsSoundOnlyWhenASampleIsNotZero) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool sound;
  };
  const auto silence = [](std::size_t bytes) { return std::vector<std::uint8_t>(bytes, 0); };
  const auto withTail = [](std::vector<std::uint8_t> bytes, std::initializer_list<std::uint8_t> tail) {
    bytes.insert(bytes.end(), tail);
    return bytes;
  };
  const auto header = WaveFile::header(16000, 1, 32000);
  // A lone 0x40 is only half a sample, so it is no sound, alone or after 32000 zero bytes. The
  // late case ends in the sample 1, the smallest there is. The quiet one ends in 0x8000, whose low
  // byte is zero, so both bytes must count.
  const Case cases[] = {
      {"take.pcm", {}, false},
      {"half.pcm", {0x40}, false},
      {"silent.pcm", silence(32000), false},
      {"silent-odd.pcm", withTail(silence(32000), {0x40}), false},
      {"late.pcm", withTail(silence(31998), {0x01, 0x00}), true},
      {"silent.wav", withTail(std::vector<std::uint8_t>(header.begin(), header.end()), {0, 0, 0, 0}), false},
      {"quiet.wav", withTail(std::vector<std::uint8_t>(header.begin(), header.end()), {0, 0, 0, 0x80}), true},
  };
  for (const Case& c : cases) {
    const std::string path = sandbox.path(std::string("Documents/") + c.name);
    writeFile(path, c.bytes);
    EXPECT_EQ(AVAudioRecorder::holdsSound(path), c.sound) << c.name;
  }
  EXPECT_FALSE(AVAudioRecorder::holdsSound(sandbox.path("Documents/missing.pcm")));

  AudioDevices::setInputDescription("audiotestsrc num-buffers=5 samplesperbuffer=1600 wave=silence");
  const std::string path = sandbox.path("Documents/silence.wav");
  auto recorder = AVAudioRecorder::create(path, AVAudioRecordSettings{}, nullptr);
  ASSERT_TRUE(recorder);
  recorder->setDelegate(finished);
  ASSERT_TRUE(recorder->record());
  ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->inputEnded(); }));
  recorder->stop();
  ASSERT_TRUE(RunLoop::runUntil([&] { return finished->recordings == 1; }));
  // Shows that samples were really written, so the next check finds silence and not just an empty
  // recording.
  EXPECT_GT(bytesOf(path).size(), WaveFile::kHeaderLength);
  EXPECT_FALSE(AVAudioRecorder::holdsSound(path));
}

TEST_F(AudioTest, StoppingALiveInputEndsTheRecordingWithWholeSamples) {
  // With no buffer limit this source never ends by itself, so the test cannot wait for the input's
  // end: `stop()` has to finish the recording.
  AudioDevices::setInputDescription("audiotestsrc is-live=true wave=sine");
  // The counter may already have counted other openings, so only its growth is compared.
  const std::size_t openings = AudioDevices::microphoneOpenings();
  const std::string path = sandbox.path("Documents/live.pcm");
  auto recorder = AVAudioRecorder::create(path, AVAudioRecordSettings{}, nullptr);
  ASSERT_TRUE(recorder);
  recorder->setDelegate(finished);
  ASSERT_TRUE(recorder->record());
  EXPECT_EQ(AudioDevices::microphoneOpenings(), openings + 1);
  recorder->stop();
  ASSERT_TRUE(RunLoop::runUntil([&] { return finished->recordings == 1; }));
  EXPECT_TRUE(finished->lastSuccess);
  EXPECT_EQ(bytesOf(path).size() % 2, 0u);
  recorder->stop();
  // Lets a wrongly queued second report arrive before the count is checked.
  RunLoop::runUntilIdle();
  EXPECT_EQ(finished->recordings, 1) << "a stopped recorder reports once";
}

TEST_F(AudioTest, RecordersRefuseWhatTheyCannotWrite) {
  struct Case {
    const char* name;
    std::string path;
    AVAudioRecordSettings settings;
  };
  // Each of these settings changes one field from the defaults, so a refusal can only be due to
  // that field.
  AVAudioRecordSettings floats;
  floats.linearPCMIsFloat = true;
  AVAudioRecordSettings bigEndian;
  bigEndian.linearPCMIsBigEndian = true;
  AVAudioRecordSettings oddWidth;
  oddWidth.linearPCMBitDepth = 12;
  AVAudioRecordSettings aac;
  aac.formatID = AVAudioFormat::MPEG4AAC;
  const Case cases[] = {
      {"no folder", sandbox.path("Documents/missing/take.pcm"), {}},
      {"float samples", sandbox.path("Documents/a.pcm"), floats},
      {"big-endian", sandbox.path("Documents/b.pcm"), bigEndian},
      {"12-bit", sandbox.path("Documents/c.pcm"), oddWidth},
      {"compressed", sandbox.path("Documents/d.pcm"), aac},
  };
  for (const Case& c : cases) {
    // A fresh error for each case, so a message left by an earlier one cannot pass for this one's.
    NSError error;
    EXPECT_FALSE(AVAudioRecorder::create(c.path, c.settings, &error)) << c.name;
    EXPECT_FALSE(error.localizedDescription.empty()) << c.name;
  }

  // An input that does not exist on this machine: nothing records and the caller is told.
  AudioDevices::setInputDescription("nosuchaudiosource");
  // Creation succeeds because the input plays no part in it. The bad description shows only when
  // `record()` needs the device.
  auto recorder = AVAudioRecorder::create(sandbox.path("Documents/e.pcm"), {}, nullptr);
  ASSERT_TRUE(recorder);
  EXPECT_FALSE(recorder->record());
  EXPECT_FALSE(recorder->isRecording());
}

TEST_F(AudioTest, TheEncoderMakesAnMp3ThatDecodesToTheSameToneAndLength) {
  const auto samples = tone(2, 440, 0.5);
  const auto mp3 = MP3Encoder::encode(samples.data(), samples.size(), {});
  ASSERT_TRUE(mp3);
  // 128 kbit/s for two seconds, give or take a frame.
  EXPECT_NEAR(static_cast<double>(mp3->size()), 32000, 2000);
  const std::string path = sandbox.path("Documents/tone.mp3");
  writeFile(path, *mp3);
  const auto decoded = decodeToMono16(path, 16000);
  // The encoder pads the start and the end by less than two frames.
  EXPECT_NEAR(static_cast<double>(decoded.size()), 32000, 2400);
  // 440 Hz for two seconds is 880 swings; the encoder's near-silent padding adds none.
  EXPECT_NEAR(static_cast<double>(risingSwings(decoded)), 880, 10);
  EXPECT_NEAR(peak(decoded), 0.5 * 32767, 0.1 * 32767);

  EXPECT_TRUE(MP3Encoder::encode(nullptr, 0, {})) << "no samples still make a (silent) file";
  MP3Encoder::Settings wrong;
  wrong.channels = 3;
  EXPECT_FALSE(MP3Encoder::encode(samples.data(), samples.size(), wrong));
}

TEST_F(AudioTest, APlayerReportsTheEndOfItsPlaybackAndPlaysAgainFromTheStart) {
  // Without clock sync the sink takes data as fast as it comes, so the tone ends sooner than its
  // real length.
  AudioDevices::setOutputDescription("fakesink sync=false");
  auto player = AVAudioPlayer::create(mp3Of(1), nullptr);
  ASSERT_TRUE(player);
  player->setDelegate(finished);
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(RunLoop::runUntil([&] { return finished->playbacks == 1; }));
  EXPECT_TRUE(finished->lastSuccess);
  EXPECT_FALSE(player->isPlaying());

  // Nothing seeks back in between: `play()` after an end must itself start over.
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(RunLoop::runUntil([&] { return finished->playbacks == 2; })) << "the second play runs to its end too";
}

TEST_F(AudioTest, AnOutputThatFailsMidwayIsAnUnsuccessfulEndNotADecodingError) {
  // The error is raised in the output part after a few buffers, and three seconds of sound supply
  // more than enough to reach it. The file itself decodes well.
  AudioDevices::setOutputDescription("identity error-after=4 ! fakesink sync=false");
  auto player = AVAudioPlayer::create(mp3Of(3), nullptr);
  ASSERT_TRUE(player);
  player->setDelegate(finished);
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(RunLoop::runUntil([&] { return finished->playbacks == 1; }));
  EXPECT_FALSE(finished->lastSuccess);
  EXPECT_EQ(finished->decodeErrors, 0);
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(AudioTest, APausedOrStoppedPlaybackReportsNoEnd) {
  // A clock-bound sink plays a minute in real time, far beyond this test.
  AudioDevices::setOutputDescription("fakesink sync=true");
  auto player = AVAudioPlayer::create(mp3Of(60), nullptr);
  ASSERT_TRUE(player);
  player->setDelegate(finished);
  ASSERT_TRUE(player->play());
  EXPECT_TRUE(player->isPlaying());
  player->pause();
  EXPECT_FALSE(player->isPlaying());
  ASSERT_TRUE(player->play());
  player->stop();
  EXPECT_FALSE(player->isPlaying());
  // Only 0.05 seconds before the end: a playback still running after `stop()` would soon finish
  // from here and report it.
  player->setCurrentTime(59.95);
  RunLoop::runUntilIdle();
  EXPECT_EQ(finished->playbacks, 0);
}

TEST_F(AudioTest, OnlyDecodableFilesMakePlayers) {
  AudioDevices::setOutputDescription("fakesink sync=false");
  const std::string text = sandbox.path("Documents/notes.mp3");
  // The extension fits but the content is no sound, so the content must decide.
  writeFile(text, std::vector<std::uint8_t>(4000, 'x'));
  for (const std::string& path : {text, sandbox.path("Documents/absent.mp3"), std::string()}) {
    NSError error;
    EXPECT_FALSE(AVAudioPlayer::create(path, &error)) << path;
    EXPECT_FALSE(error.localizedDescription.empty()) << path;
  }
}

}  // namespace
