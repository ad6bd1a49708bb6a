/*
 * Passes microphone samples to a delegate on the main queue and can also write them to a file.
 * start() builds a new capture whose callbacks hold the recorder weakly, and stop() drops it.
 */
#include "platform/services/PcmRecorder.h"

#include <cstdio>

#include "platform/audio/AudioCapture.h"
#include "platform/foundation/DispatchQueue.h"

std::shared_ptr<PcmRecorder> PcmRecorder::sharedInstance() {
  static const std::shared_ptr<PcmRecorder> shared(new PcmRecorder());
  return shared;
}

bool PcmRecorder::start() {
  if (isRecording()) return true;
  std::weak_ptr<PcmRecorder> weak = weak_from_this();
  std::shared_ptr<std::FILE> saved;
  if (!saveAudioPath_.empty()) {
    // Opening empties an existing file. If it fails, recording goes on without a copy. The
    // callback shares ownership, so the file closes when the last holder goes.
    if (std::FILE* file = std::fopen(saveAudioPath_.c_str(), "wb")) saved.reset(file, std::fclose);
  }
  AudioCapture::Format format;
  format.sampleRate = sampleRate_;
  NSError error;
  capture_ = AudioCapture::create(
      format,
      [weak, saved](const std::uint8_t* bytes, std::size_t length) {
        if (saved) std::fwrite(bytes, 1, length, saved.get());
        // Copied because the queued block runs after this callback returns.
        Data buffer(bytes, bytes + length);
        DispatchQueue::main().async([weak, buffer = std::move(buffer)] {
          auto self = weak.lock();
          if (!self || !self->capture_) return;
          if (auto delegate = self->delegate_.lock()) delegate->onRecorderBuffer(buffer);
        });
      },
      [weak](bool successfully, const NSError* failure) {
        auto self = weak.lock();
        if (!self || successfully || !failure) return;
        if (auto delegate = self->delegate_.lock()) delegate->onRecorderError(*failure);
      },
      &error);
  if (capture_ && capture_->start(&error)) return true;
  // Dropped before the delegate hears of it, so isRecording() is already false there.
  capture_.reset();
  if (auto delegate = delegate_.lock()) delegate->onRecorderError(error);
  return false;
}

void PcmRecorder::stop() {
  if (!capture_) return;
  capture_->stop();
  capture_.reset();
}

bool PcmRecorder::isRecording() const { return capture_ && capture_->isRunning(); }
