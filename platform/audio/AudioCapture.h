#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/NSError.h"

// Sound from the microphone (AudioDevices' input) as interleaved signed little-endian integer
// samples of the asked rate, channel count and width, whatever the device itself gives: the
// conversion is part of the pipeline, so a consumer always gets exactly the format it named.
// Buffers arrive on GStreamer's streaming thread; the end is reported on the main queue, once.
class AudioCapture final : public std::enable_shared_from_this<AudioCapture> {
 public:
  struct Format {
    int sampleRate = 16000;
    int channels = 1;
    int bitDepth = 16;
  };
  using BufferHandler = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
  // successfully: the stream ended without a device error.
  using EndHandler = std::function<void(bool successfully, const NSError* error)>;

  // Null with `error` filled when the format has no integer sample type or the input cannot be
  // built.
  static std::shared_ptr<AudioCapture> create(const Format& format, BufferHandler onBuffer, EndHandler onEnd,
                                              NSError* error);
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Opens the microphone; false with `error` when the device refuses.
  bool start(NSError* error);
  // Ends the stream: what the device gave so far reaches the buffer handler, then the end handler
  // runs on the main queue. Without a start, the end is reported at once.
  void stop();
  bool isRunning() const;
  // The input gave its end by itself (a file, a finite test tone): nothing more will come.
  bool inputEnded() const;

  struct Impl;

 private:
  AudioCapture() = default;
  std::shared_ptr<Impl> impl_;
};
