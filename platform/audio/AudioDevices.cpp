/*
 * Keeps the process-wide input and output descriptions behind one mutex, with a separate count of
 * microphone openings. Getters return copies, so a caller's text stays valid when another thread
 * sets a new one; AudioCapture::create reads the input once, so a later change does not touch a
 * capture already built.
 */
#include "platform/audio/AudioDevices.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex gMutex;
std::string gInput = AudioDevices::kDefaultInput;
std::string gOutput = AudioDevices::kDefaultOutput;
// Atomic, so noteMicrophoneOpened() can count without taking gMutex.
std::atomic<std::size_t> gOpenings{0};

}  // namespace

std::string AudioDevices::inputDescription() {
  std::lock_guard lock(gMutex);
  return gInput;
}

void AudioDevices::setInputDescription(const std::string& description) {
  std::lock_guard lock(gMutex);
  gInput = description.empty() ? kDefaultInput : description;
}

std::string AudioDevices::outputDescription() {
  std::lock_guard lock(gMutex);
  return gOutput;
}

void AudioDevices::setOutputDescription(const std::string& description) {
  std::lock_guard lock(gMutex);
  gOutput = description.empty() ? kDefaultOutput : description;
}

std::size_t AudioDevices::microphoneOpenings() { return gOpenings.load(); }
void AudioDevices::noteMicrophoneOpened() { ++gOpenings; }

void AudioDevices::reset() {
  std::lock_guard lock(gMutex);
  gInput = kDefaultInput;
  gOutput = kDefaultOutput;
  gOpenings = 0;
}
