#pragma once

#include <functional>
#include <memory>

class CameraSource;
class UIImage;

// The live pictures of a camera source: its pipeline runs on a thread of its own and the newest
// frame is handed to the main queue; frames that come while one still waits there replace it, so a
// slow consumer sees fewer frames, never older ones. Stops when stopped or destroyed; no frame is
// delivered after that.
class CameraFrameStream final {
 public:
  using FrameHandler = std::function<void(const std::shared_ptr<UIImage>& frame)>;
  using EndHandler = std::function<void()>;

  // Null when there is no source. `onEnd` runs on the main queue when the pipeline ends by itself
  // (the source failed or ran out, at the start or later); never after stop().
  static std::shared_ptr<CameraFrameStream> start(const std::shared_ptr<CameraSource>& source, FrameHandler handler,
                                                  EndHandler onEnd = {});
  ~CameraFrameStream();
  CameraFrameStream(const CameraFrameStream&) = delete;
  CameraFrameStream& operator=(const CameraFrameStream&) = delete;

  void stop();
  // Frames the pipeline produced so far (delivered or replaced).
  unsigned long framesCaptured() const;
  // The pipeline has ended by itself (end of stream, a failed source) or was stopped.
  bool hasEnded() const;

  struct State;
  explicit CameraFrameStream(std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
};
