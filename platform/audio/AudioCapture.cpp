#include "platform/audio/AudioCapture.h"

#include <gst/app/gstappsink.h>

#include <mutex>
#include <string>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/GstAudio.h"
#include "platform/foundation/DispatchQueue.h"

struct AudioCapture::Impl : std::enable_shared_from_this<AudioCapture::Impl> {
  enum class State { Idle, Running, Draining, Ended };

  GstElement* pipeline = nullptr;
  BufferHandler onBuffer;
  EndHandler onEnd;
  mutable std::mutex mutex;
  State state = State::Idle;
  bool streamEnded = false;  // the input gave its end (a finite test source) before any stop
  bool failed = false;
  NSError failure;
  bool workCounted = false;

  ~Impl() {
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
    if (workCounted) DispatchQueue::endExternalWork();
  }

  // Streaming or bus thread: the input is done (end of stream or an error).
  void streamDone(bool error, const NSError& what) {
    std::lock_guard lock(mutex);
    streamEnded = true;
    if (error && !failed) {
      failed = true;
      failure = what;
    }
    if (state == State::Draining) finishLocked();
  }

  // Hands the end to the main queue; the caller holds the mutex.
  void finishLocked() {
    state = State::Ended;
    std::weak_ptr<Impl> weak = weak_from_this();
    const bool ok = !failed;
    const NSError what = failure;
    DispatchQueue::main().async([weak, ok, what] {
      auto self = weak.lock();
      if (!self) return;
      if (self->pipeline) gst_element_set_state(self->pipeline, GST_STATE_NULL);
      EndHandler end = std::move(self->onEnd);
      self->onEnd = nullptr;
      bool counted = false;
      {
        std::lock_guard lock(self->mutex);
        counted = self->workCounted;
        self->workCounted = false;
      }
      if (counted) DispatchQueue::endExternalWork();
      if (end) end(ok, ok ? nullptr : &what);
    });
  }
};

namespace {

GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
  auto* impl = static_cast<AudioCapture::Impl*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      if (impl->onBuffer) impl->onBuffer(map.data, map.size);
      gst_buffer_unmap(buffer, &map);
    }
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void endOfStream(GstAppSink*, gpointer data) { static_cast<AudioCapture::Impl*>(data)->streamDone(false, {}); }

GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    static_cast<AudioCapture::Impl*>(data)->streamDone(true, GstAudio::errorFromGError(error, 2));
    if (error) g_error_free(error);
  }
  return GST_BUS_DROP;
}

}  // namespace

std::shared_ptr<AudioCapture> AudioCapture::create(const Format& format, BufferHandler onBuffer, EndHandler onEnd,
                                                   NSError* error) {
  const char* sampleFormat = format.bitDepth == 8    ? "S8"
                             : format.bitDepth == 16 ? "S16LE"
                             : format.bitDepth == 24 ? "S24LE"
                             : format.bitDepth == 32 ? "S32LE"
                                                     : nullptr;
  if (!sampleFormat || format.sampleRate <= 0 || format.channels <= 0) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 3, "unsupported recording format"};
    return nullptr;
  }
  GstElement* input = GstAudio::makeBin(AudioDevices::inputDescription(), error);
  if (!input) return nullptr;

  auto impl = std::make_shared<Impl>();
  impl->onBuffer = std::move(onBuffer);
  impl->onEnd = std::move(onEnd);
  impl->pipeline = gst_pipeline_new("capture");
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!convert || !resample || !filter || !sink) {
    for (GstElement* element : {input, convert, resample, filter, sink}) {
      if (element) gst_object_unref(element);
    }
    if (error) *error = NSError{GstAudio::kErrorDomain, 4, "audio conversion elements are missing"};
    return nullptr;
  }
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, sampleFormat, "rate", G_TYPE_INT,
                                      format.sampleRate, "channels", G_TYPE_INT, format.channels, "layout",
                                      G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  // Not synchronised to a clock: a file or test input is taken as fast as it comes.
  g_object_set(sink, "sync", FALSE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.eos = endOfStream;
  callbacks.new_sample = newSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, impl.get(), nullptr);
  gst_bin_add_many(GST_BIN(impl->pipeline), input, convert, resample, filter, sink, nullptr);
  if (!gst_element_link_many(input, convert, resample, filter, sink, nullptr)) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 5, "the input gives no sound that can be converted"};
    return nullptr;
  }
  GstBus* bus = gst_element_get_bus(impl->pipeline);
  gst_bus_set_sync_handler(bus, busMessage, impl.get(), nullptr);
  gst_object_unref(bus);

  auto capture = std::shared_ptr<AudioCapture>(new AudioCapture());
  capture->impl_ = std::move(impl);
  return capture;
}

AudioCapture::~AudioCapture() {
  // The streaming thread calls into the impl until the pipeline is down.
  if (impl_ && impl_->pipeline) gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
}

bool AudioCapture::start(NSError* error) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->state != Impl::State::Idle) return impl_->state == Impl::State::Running;
    impl_->state = Impl::State::Running;
  }
  AudioDevices::noteMicrophoneOpened();
  if (gst_element_set_state(impl_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::lock_guard lock(impl_->mutex);
    impl_->state = Impl::State::Idle;
    if (error) *error = impl_->failed ? impl_->failure : NSError{GstAudio::kErrorDomain, 6, "the microphone cannot be opened"};
    return false;
  }
  return true;
}

void AudioCapture::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    switch (impl_->state) {
      case Impl::State::Idle:
        impl_->finishLocked();
        return;
      case Impl::State::Running:
        break;
      case Impl::State::Draining:
      case Impl::State::Ended:
        return;
    }
    impl_->state = Impl::State::Draining;
    // Counted as work under way until the end is posted, so a settling loop waits for it.
    impl_->workCounted = true;
    DispatchQueue::beginExternalWork();
    if (impl_->streamEnded) {
      impl_->finishLocked();
      return;
    }
  }
  // A live source holds its lock while its first buffer waits for the pipeline to play, and sending
  // an event takes the pipeline's state lock, which that start needs: so the start is let finish
  // first (bounded), else a stop right after the start deadlocks.
  gst_element_get_state(impl_->pipeline, nullptr, nullptr, 5 * GST_SECOND);
  // Outside the lock: the end may come back through the streaming thread at once.
  gst_element_send_event(impl_->pipeline, gst_event_new_eos());
}

bool AudioCapture::isRunning() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state == Impl::State::Running;
}

bool AudioCapture::inputEnded() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->streamEnded;
}
