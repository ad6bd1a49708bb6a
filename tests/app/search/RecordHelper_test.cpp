// The recording helpers on real files of a sandbox: names, MP3 copies and voice upload jobs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/search/RecordHelper.h"
#include "platform/audio/AVAudioRecorder.h"
#include "platform/audio/AudioDevices.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "tests/platform/audio/AudioFixtures.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using RecordHelperTest = AppSandboxTest;

TEST_F(RecordHelperTest, OnlyPlainNamesBecomePathsAndOnlyRecordingNamesAreVoiceIds) {
  EXPECT_EQ(RecordHelper::getLocalFileFullPath("a.pcm"), Sandbox::documents() + "/a.pcm");
  for (const char* name : {"", ".", "..", "../a.pcm", "a/b.pcm", "/etc/passwd"}) {
    EXPECT_EQ(RecordHelper::getLocalFileFullPath(name), "") << name;
  }
  const std::string fresh = RecordHelper::newVoiceLocalId();
  EXPECT_TRUE(RecordHelper::isVoiceLocalId(fresh)) << fresh;
  EXPECT_NE(RecordHelper::newVoiceLocalId(), fresh);
  for (const char* id : {"cfnVoice_3F2504E0-4F89-11D3-9A0C-0305E82C3301.pcm",
                         "cfnVoice_3f2504e0-4f89-11d3-9a0c-0305e82c3301.pcm"}) {
    EXPECT_TRUE(RecordHelper::isVoiceLocalId(id)) << id;
  }
  for (const char* id : {"", "cfnVoice_.pcm", "cfnVoice_3F2504E0-4F89-11D3-9A0C-0305E82C3301.mp3",
                         "cfnVoice_3F2504E04F8911D39A0C0305E82C3301.pcm", "xfnVoice_3F2504E0-4F89-11D3-9A0C-0305E82C3301.pcm",
                         "cfnVoice_3F2504E0-4F89-11D3-9A0C-0305E82C330G.pcm",
                         "cfnVoice_../../../../etc/passwd/0305E82C3301.pcm"}) {
    EXPECT_FALSE(RecordHelper::isVoiceLocalId(id)) << id;
  }
}

TEST_F(RecordHelperTest, EveryEncodingMakesANewMp3BesideTheRecording) {
  const std::string id = RecordHelper::newVoiceLocalId();
  {
    std::ofstream out(RecordHelper::getLocalFileFullPath(id), std::ios::binary);
    // A second of samples and half of one more: the odd byte is left out.
    out << std::string(32001, '\x10');
  }
  const std::string first = RecordHelper::audio_PCMtoMP3(id);
  const std::string second = RecordHelper::audio_PCMtoMP3(id);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    // "cfnVoice_", a UUID of 32 upper-case hexadecimal digits, ".mp3".
    ASSERT_EQ(name.size(), 9u + 32u + 4u) << name;
    EXPECT_EQ(name.rfind("cfnVoice_", 0), 0u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 9), 41u) << name;
    EXPECT_EQ(std::filesystem::path(name).extension(), ".mp3");
    // An MPEG audio frame header starts the file: 11 set bits.
    std::ifstream in(RecordHelper::getLocalFileFullPath(name), std::ios::binary);
    unsigned char head[2] = {0, 0};
    in.read(reinterpret_cast<char*>(head), 2);
    EXPECT_EQ(head[0], 0xFF) << name;
    EXPECT_EQ(head[1] & 0xE0, 0xE0) << name;
  }
  // Deviations that mend faults: without a recording no MP3 is made (an empty MP3 would pass for a
  // recording), and a name that is no plain file name (a page's argument) reaches no other folder.
  EXPECT_EQ(RecordHelper::audio_PCMtoMP3(RecordHelper::newVoiceLocalId()), "");
  EXPECT_EQ(RecordHelper::audio_PCMtoMP3("../" + id), "");
}

// A recording made through the recorder from a tone as the microphone, encoded by the real encoder
// and decoded independently: the end of the recording is in the MP3. LAME holds back the last frames
// of a call until it is flushed, so an unflushed file ends about a tenth of a second early.
TEST_F(RecordHelperTest, TheMp3HoldsTheWholeRecording) {
  struct Done final : AVAudioRecorderDelegate {
    void audioRecorderDidFinishRecording(AVAudioRecorder&, bool) override { finished = true; }
    bool finished = false;
  };
  // One second of a 440 Hz tone, the microphone's format as the recorder asks for it.
  AudioDevices::setInputDescription(
      "audiotestsrc num-buffers=10 samplesperbuffer=1600 wave=sine freq=440 volume=0.5 ! "
      "audio/x-raw,format=S16LE,rate=16000,channels=1 ! identity");
  const std::string id = RecordHelper::newVoiceLocalId();
  auto recorder = AVAudioRecorder::create(RecordHelper::getLocalFileFullPath(id), {}, nullptr);
  ASSERT_TRUE(recorder);
  auto done = std::make_shared<Done>();
  recorder->setDelegate(done);
  ASSERT_TRUE(recorder->record());
  ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->inputEnded(); }));
  recorder->stop();
  ASSERT_TRUE(RunLoop::runUntil([&] { return done->finished; }));
  AudioDevices::reset();

  std::ifstream in(RecordHelper::getLocalFileFullPath(id), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> recorded(bytes.size() / 2);
  std::memcpy(recorded.data(), bytes.data(), recorded.size() * 2);
  ASSERT_EQ(recorded.size(), 16000u);
  const std::string mp3 = RecordHelper::audio_PCMtoMP3(id);
  ASSERT_FALSE(mp3.empty());
  const std::vector<std::int16_t> decoded = decodeToMono16(RecordHelper::getLocalFileFullPath(mp3), 16000);
  // The encoder adds silence before the first sample and after the last, never fewer samples.
  EXPECT_GE(decoded.size(), recorded.size());
  EXPECT_GE(risingSwings(decoded), risingSwings(recorded) - 1) << "every period of the tone, the last ones too";
}

// Digital silence, or not one whole sample, is what a machine without a microphone records: no
// sound, and so no MP3 that would pass for a recording.
TEST_F(RecordHelperTest, ARecordingWithoutSoundGivesNoMp3) {
  struct Case {
    const char* name;
    std::string bytes;
    bool sound;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"half a sample", std::string(1, '\x40'), false},
      {"silence", std::string(32000, '\0'), false},
      {"silence and half a sample", std::string(32000, '\0') + '\x40', false},
      {"one quiet sample at the end", std::string(31998, '\0') + std::string("\x01\0", 2), true},
  };
  for (const Case& c : cases) {
    const std::string id = RecordHelper::newVoiceLocalId();
    std::ofstream(RecordHelper::getLocalFileFullPath(id), std::ios::binary) << c.bytes;
    EXPECT_EQ(RecordHelper::holdsSound(id), c.sound) << c.name;
    EXPECT_EQ(RecordHelper::audio_PCMtoMP3(id).empty(), !c.sound) << c.name;
  }
  EXPECT_FALSE(RecordHelper::holdsSound(RecordHelper::newVoiceLocalId())) << "no file";
  EXPECT_FALSE(RecordHelper::holdsSound("../x.pcm"));
}

TEST_F(RecordHelperTest, AVoiceJobIsArchivedInCaches) {
  RecordHelper::writeUploadFile({{"localId", "cfnVoice_x.pcm"}, {"appCode", "crm"}, {"interval", 500}});
  std::vector<std::filesystem::path> jobs;
  for (const auto& entry : std::filesystem::directory_iterator(Sandbox::caches())) {
    if (entry.path().filename().string().rfind("uploadFile_", 0) == 0) jobs.push_back(entry.path());
  }
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].extension(), ".fast");
  const auto job = FastCoder::unarchiveObjectWithFile(jobs[0].string());
  ASSERT_TRUE(job);
  EXPECT_EQ((*job)["appCode"], "crm");
  EXPECT_EQ((*job)["interval"], 500);
}

}  // namespace
