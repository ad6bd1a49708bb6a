#include "platform/audio/AVAudioRecorder.h"

#include <filesystem>

#include "platform/audio/GstAudio.h"

AVAudioRecorder::AVAudioRecorder(std::string path, const AVAudioRecordSettings& settings)
    : path_(std::move(path)), settings_(settings) {}

AVAudioRecorder::~AVAudioRecorder() {
  capture_.reset();  // the streaming thread stops writing first
  if (file_) std::fclose(file_);
}

std::shared_ptr<AVAudioRecorder> AVAudioRecorder::create(const std::string& path,
                                                         const AVAudioRecordSettings& settings, NSError* error) {
  const bool integerWidth = settings.linearPCMBitDepth == 8 || settings.linearPCMBitDepth == 16 ||
                            settings.linearPCMBitDepth == 24 || settings.linearPCMBitDepth == 32;
  if (settings.formatID != AVAudioFormat::LinearPCM || settings.linearPCMIsFloat || settings.linearPCMIsBigEndian ||
      !integerWidth || settings.sampleRate < 1 || settings.numberOfChannels < 1) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 10, "unsupported recording settings"};
    return nullptr;
  }
  std::error_code ignored;
  const std::filesystem::path file(path);
  if (path.empty() || !std::filesystem::is_directory(file.parent_path(), ignored)) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 11, "the recording's folder does not exist"};
    return nullptr;
  }
  return std::shared_ptr<AVAudioRecorder>(new AVAudioRecorder(path, settings));
}

bool AVAudioRecorder::prepareToRecord() {
  if (recording_) return true;
  if (!capture_) {
    AudioCapture::Format format;
    format.sampleRate = static_cast<int>(settings_.sampleRate);
    format.channels = settings_.numberOfChannels;
    format.bitDepth = settings_.linearPCMBitDepth;
    std::weak_ptr<AVAudioRecorder> weak = weak_from_this();
    // The buffer handler runs on the streaming thread and the recorder outlives its capture.
    capture_ = AudioCapture::create(
        format, [this](const std::uint8_t* bytes, std::size_t length) { write(bytes, length); },
        [weak](bool successfully, const NSError*) {
          if (auto self = weak.lock()) self->finished(successfully);
        },
        nullptr);
    if (!capture_) return false;
  }
  std::lock_guard lock(fileMutex_);
  if (!file_) file_ = std::fopen(path_.c_str(), "wb");
  writeFailed_ = false;
  return file_ != nullptr;
}

bool AVAudioRecorder::record() {
  if (recording_) return true;
  if (!prepareToRecord()) return false;
  if (!capture_->start(nullptr)) return false;
  recording_ = true;
  return true;
}

void AVAudioRecorder::stop() {
  if (!recording_ || stopping_) return;
  stopping_ = true;
  capture_->stop();
}

void AVAudioRecorder::write(const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard lock(fileMutex_);
  if (!file_ || writeFailed_) return;
  if (std::fwrite(bytes, 1, length, file_) != length) writeFailed_ = true;
}

void AVAudioRecorder::finished(bool successfully) {
  bool written = true;
  {
    std::lock_guard lock(fileMutex_);
    if (file_) written = std::fclose(file_) == 0 && !writeFailed_;
    file_ = nullptr;
  }
  recording_ = false;
  stopping_ = false;
  // A capture runs once; a later record starts a new one into a new file.
  capture_.reset();
  if (auto delegate = delegate_.lock()) delegate->audioRecorderDidFinishRecording(*this, successfully && written);
}

bool AVAudioRecorder::inputEnded() const { return capture_ && capture_->inputEnded(); }
