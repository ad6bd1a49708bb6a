/*
 * Names, checks and converts voice files in the Documents folder and stores upload jobs in the
 * caches folder. File names pass through getLocalFileFullPath, whose "" stops the sound check and
 * the conversion before a file is touched. The conversion checks, reads, encodes and writes in
 * that order and gives a name only once the MP3 is stored.
 */
#include "app/search/RecordHelper.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "platform/audio/AVAudioRecorder.h"
#include "platform/audio/MP3Encoder.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

namespace {

// 8-4-4-4-12 hexadecimal digits.
bool isUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The places follow from the groups: 8, then 8 + 1 + 4 = 13, 18 and 23. The cast below is
    // needed because isxdigit is undefined for negative characters.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::string RecordHelper::getLocalFileFullPath(const std::string& fileName) {
  if (!Utility::isPlainPathComponent(fileName)) return "";
  return Sandbox::documents() + "/" + fileName;
}

bool RecordHelper::isVoiceLocalId(const std::string& localId) {
  static constexpr std::size_t kPrefix = std::char_traits<char>::length(kVoicePrefix);
  static constexpr const char* kExtension = ".pcm";
  // 9 + 36 + 4 = 49 characters. Tested first, so the comparisons at fixed places stay inside the
  // text.
  if (localId.size() != kPrefix + 36 + 4 || localId.compare(0, kPrefix, kVoicePrefix) != 0) return false;
  if (localId.compare(localId.size() - 4, 4, kExtension) != 0) return false;
  return isUuid(localId.substr(kPrefix, 36));
}

std::string RecordHelper::newVoiceLocalId() { return std::string(kVoicePrefix) + Utility::createUUID() + ".pcm"; }

bool RecordHelper::holdsSound(const std::string& fileName) {
  const std::string source = getLocalFileFullPath(fileName);
  return !source.empty() && AVAudioRecorder::holdsSound(source);
}

std::string RecordHelper::audio_PCMtoMP3(const std::string& fileName) {
  const std::string source = getLocalFileFullPath(fileName);
  if (source.empty()) return "";
  // No sound, no MP3: a silent file under a new name would pass for a recording that was made.
  if (!AVAudioRecorder::holdsSound(source)) return "";
  const std::optional<Data> pcm = NSFileManager::defaultManager().contentsAtPath(source);
  if (!pcm) return "";
  // A trailing odd byte is half a sample and left out.
  std::vector<std::int16_t> samples(pcm->size() / 2);
  // Five bytes make two samples and copy four bytes. An empty vector may have no storage, so
  // nothing is copied then.
  if (!samples.empty()) std::memcpy(samples.data(), pcm->data(), samples.size() * 2);
  MP3Encoder::Settings settings;
  const std::optional<Data> mp3 = MP3Encoder::encode(samples.data(), samples.size(), settings);
  if (!mp3) return "";
  const std::string name = std::string(kVoicePrefix) + Utility::stringWithUUID() + ".mp3";
  if (!NSFileManager::defaultManager().createFileAtPath(getLocalFileFullPath(name), *mp3)) return "";
  return name;
}

void RecordHelper::writeUploadFile(const Value& job) {
  // The folder has to exist before the job can be written into it.
  NSFileManager::defaultManager().createDirectoryAtPath(Sandbox::caches(), true);
  const std::string path = Sandbox::caches() + "/uploadFile_" + Utility::stringWithUUID() + ".fast";
  const bool written = FastCoder::archiveRootObject(job, path);
  ConsoleLog::write(std::string("writeUploadFile ") + (written ? "1" : "0"));
}
