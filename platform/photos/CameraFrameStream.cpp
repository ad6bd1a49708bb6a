#include "platform/photos/CameraFrameStream.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/CameraSample.h"
#include "platform/uikit/UIImage.h"

struct CameraFrameStream::State {
  std::shared_ptr<CameraSource> source;
  FrameHandler handler;  // main thread only
  EndHandler onEnd;      // main thread only
  std::atomic<bool> stopped{false};
  std::atomic<unsigned long> captured{0};
  std::atomic<bool> ended{false};
  std::mutex mutex;
  std::shared_ptr<UIImage> latest;
  bool deliveryPending = false;
  std::thread thread;
};

namespace {

// Checks for a stop between frames; a frame that never comes does not hold the thread longer.
constexpr GstClockTime kPullTimeout = 100 * GST_MSECOND;

void offer(const std::shared_ptr<CameraFrameStream::State>& state, std::shared_ptr<UIImage> frame) {
  if (!frame) return;
  ++state->captured;
  std::lock_guard lock(state->mutex);
  state->latest = std::move(frame);
  if (state->deliveryPending) return;
  state->deliveryPending = true;
  std::weak_ptr<CameraFrameStream::State> weak = state;
  DispatchQueue::main().async([weak] {
    auto strong = weak.lock();
    if (!strong) return;
    std::shared_ptr<UIImage> next;
    {
      std::lock_guard lock(strong->mutex);
      next = std::move(strong->latest);
      strong->deliveryPending = false;
    }
    if (next && !strong->stopped && strong->handler) strong->handler(next);
  });
}

// The sink keeps the clock, so a source without a pace of its own (the test pattern, a frozen
// picture) runs at its frame rate instead of as fast as it can.
void runPipeline(const std::shared_ptr<CameraFrameStream::State>& state, const std::string& description) {
  GstElement* pipeline =
      cameraPipeline(description + " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=true max-buffers=1 drop=true");
  if (!pipeline) return;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstBus* bus = gst_element_get_bus(pipeline);
  if (sink && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    while (!state->stopped) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullTimeout);
      if (!sample) {
        if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
        // A failed source (a camera unplugged) sends nothing more: the stream ends and says why.
        if (GstMessage* failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
          GError* error = nullptr;
          gst_message_parse_error(failure, &error, nullptr);
          std::fprintf(stderr, "camera: %s\n", error ? error->message : "stream error");
          if (error) g_error_free(error);
          gst_message_unref(failure);
          break;
        }
        continue;
      }
      offer(state, cameraImageFromSample(sample));
      gst_sample_unref(sample);
    }
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (bus) gst_object_unref(bus);
  if (sink) gst_object_unref(sink);
  gst_object_unref(pipeline);
}

}  // namespace

CameraFrameStream::CameraFrameStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<CameraFrameStream> CameraFrameStream::start(const std::shared_ptr<CameraSource>& source,
                                                            FrameHandler handler, EndHandler onEnd) {
  if (!source) return nullptr;
  auto state = std::make_shared<State>();
  state->source = source;
  state->handler = std::move(handler);
  state->onEnd = std::move(onEnd);
  auto gstreamer = std::dynamic_pointer_cast<GStreamerCameraSource>(source);
  const std::string description = gstreamer ? gstreamer->description() : std::string();
  state->thread = std::thread([state, description] {
    if (!description.empty()) {
      runPipeline(state, description);
    } else {
      // Other sources give stills only: one after another.
      while (!state->stopped) offer(state, state->source->captureStill());
    }
    state->ended = true;
    if (state->stopped) return;
    // Queued after the last frame's delivery, so the owner hears of the end after every frame.
    std::weak_ptr<CameraFrameStream::State> weak = state;
    DispatchQueue::main().async([weak] {
      auto strong = weak.lock();
      if (strong && !strong->stopped && strong->onEnd) strong->onEnd();
    });
  });
  return std::make_shared<CameraFrameStream>(state);
}

CameraFrameStream::~CameraFrameStream() { stop(); }

void CameraFrameStream::stop() {
  state_->stopped = true;
  if (state_->thread.joinable()) state_->thread.join();
}

unsigned long CameraFrameStream::framesCaptured() const { return state_->captured; }

bool CameraFrameStream::hasEnded() const { return state_->ended; }
