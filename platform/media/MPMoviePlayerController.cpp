/*
 * Plays a local movie file through a GStreamer playbin and shows its pictures in an image view.
 * Frames arrive on GStreamer's streaming threads, are turned into images and left in a one-image
 * slot, from which a task on the main queue takes the newest. End of stream and errors take the
 * same road to the main queue, where they stop the player and run the finish handler. Both roads
 * hold the player weakly, so work still queued does nothing once it is gone.
 */
#include "platform/media/MPMoviePlayerController.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/audio/AudioDevices.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/photos/CameraSample.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

struct MPMoviePlayerController::Impl {
  // Null until the first successful build in prepareToPlay; stop keeps it and only takes it to
  // NULL state.
  GstElement* pipeline = nullptr;
  std::weak_ptr<MPMoviePlayerController> owner;
  // Guards latest and deliveryPending, which the streaming threads and the main queue both touch.
  std::mutex mutex;
  std::shared_ptr<UIImage> latest;
  bool deliveryPending = false;
  // Raised by stop and by the end: frames still on their way to the main queue are dropped.
  std::atomic<std::uint64_t> generation{0};

  ~Impl() {
    if (!pipeline) return;
    // Joins the streaming threads, so no callback runs with this gone.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};

namespace {

// How long preparing may wait for the file's first picture.
constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;

// Converts before taking the lock, so the main queue never waits for a conversion. A sample that
// gives no image leaves the slot as it was.
void offer(MPMoviePlayerController::Impl* impl, GstSample* sample) {
  auto frame = cameraImageFromSample(sample);
  if (!frame) return;
  std::lock_guard lock(impl->mutex);
  impl->latest = std::move(frame);
  // One queued task serves every frame that comes before it runs: with three frames waiting, the
  // third is shown and framesShown_ grows by one.
  if (impl->deliveryPending) return;
  impl->deliveryPending = true;
  std::weak_ptr<MPMoviePlayerController> owner = impl->owner;
  const std::uint64_t generation = impl->generation.load();
  DispatchQueue::main().async([owner, generation] {
    auto player = owner.lock();
    if (!player) return;
    player->deliverLatest(generation);
  });
}

// The pulled sample is ours to release. The answer is OK even when no image came of it, so one bad
// frame does not end the stream.
GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
    offer(static_cast<MPMoviePlayerController::Impl*>(data), sample);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

// Reaching PAUSED yields a preroll picture, so the view can show the first frame before play.
GstFlowReturn onPreroll(GstAppSink* sink, gpointer data) {
  if (GstSample* sample = gst_app_sink_pull_preroll(sink)) {
    offer(static_cast<MPMoviePlayerController::Impl*>(data), sample);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

// A bin from a launch fragment with its open pad ghosted; null (and a console line) when it fails.
GstElement* binFrom(const std::string& description) {
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  // The parser can report an error and still return a bin; that counts as failure too, and the bin
  // is released.
  if (error) {
    std::fprintf(stderr, "movie player: %s\n", error->message);
    g_error_free(error);
    if (bin) gst_object_unref(bin);
    return nullptr;
  }
  return bin;
}

}  // namespace

std::string MPMoviePlayerController::fileURLWithPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return {};
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

std::shared_ptr<MPMoviePlayerController> MPMoviePlayerController::initWithContentURL(const std::string& url) {
  auto player = std::shared_ptr<MPMoviePlayerController>(new MPMoviePlayerController());
  player->contentURL_ = url;
  player->view_ = UIImageView::create();
  player->view_->setContentMode(UIViewContentModeScaleAspectFit);
  player->view_->setBackgroundColor(UIColor::blackColor());
  player->view_->setAccessibilityIdentifier("movie.picture");
  player->impl_ = std::make_shared<Impl>();
  player->impl_->owner = player;
  return player;
}

MPMoviePlayerController::~MPMoviePlayerController() = default;

bool MPMoviePlayerController::isPreparedToPlay() const {
  if (!impl_->pipeline) return false;
  GstState state = GST_STATE_NULL;
  // A zero timeout asks for the present state without waiting, so a pipeline still on its way to
  // PAUSED counts as not prepared.
  gst_element_get_state(impl_->pipeline, &state, nullptr, 0);
  return state == GST_STATE_PAUSED || state == GST_STATE_PLAYING;
}

// Blocks the caller until the first picture is in or kPrerollTimeout has passed. While playing it
// returns at once, so it does not pull the movie back to PAUSED.
bool MPMoviePlayerController::prepareToPlay() {
  if (isPreparedToPlay()) return true;
  // Files only: this player opens no network address a message may carry.
  if (contentURL_.rfind("file:///", 0) != 0) return false;
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  if (!impl_->pipeline) {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    // The sink keeps the clock, so the pictures come at the movie's own pace.
    GstElement* video = binFrom("videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=true max-buffers=1 drop=true");
    GstElement* audio = binFrom(AudioDevices::outputDescription());
    if (!playbin || !video || !audio) {
      for (GstElement* e : {playbin, video, audio}) {
        if (e) gst_object_unref(e);
      }
      return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(video), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    callbacks.new_preroll = onPreroll;
    // The sink gets a bare pointer, which stays valid because the Impl destructor shuts the
    // pipeline down before its members go.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, impl_.get(), nullptr);
    gst_object_unref(sink);
    // The playbin takes over both bins here, so they are not released separately afterwards.
    g_object_set(playbin, "uri", contentURL_.c_str(), "video-sink", video, "audio-sink", audio, nullptr);

    GstBus* bus = gst_element_get_bus(playbin);
    std::weak_ptr<MPMoviePlayerController> owner = impl_->owner;
    // The handler runs on whichever thread posts the message, hence the hop to the main queue
    // before the player is touched.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
          const auto type = GST_MESSAGE_TYPE(message);
          if (type == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            std::fprintf(stderr, "movie player: %s\n", error ? error->message : "stream error");
            if (error) g_error_free(error);
          }
          if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR) return GST_BUS_DROP;
          std::weak_ptr<MPMoviePlayerController> weak = *static_cast<std::weak_ptr<MPMoviePlayerController>*>(data);
          const bool failed = type == GST_MESSAGE_ERROR;
          DispatchQueue::main().async([weak, failed] {
            if (auto player = weak.lock()) player->ended(failed);
          });
          return GST_BUS_DROP;
        },
        new std::weak_ptr<MPMoviePlayerController>(owner),
        [](gpointer data) { delete static_cast<std::weak_ptr<MPMoviePlayerController>*>(data); });
    gst_object_unref(bus);
    impl_->pipeline = playbin;
  }
  gst_element_set_state(impl_->pipeline, GST_STATE_PAUSED);
  GstState state = GST_STATE_NULL;
  // A timeout answers ASYNC and a broken file FAILURE; both make this false.
  return gst_element_get_state(impl_->pipeline, &state, nullptr, kPrerollTimeout) == GST_STATE_CHANGE_SUCCESS &&
         state == GST_STATE_PAUSED;
}

void MPMoviePlayerController::play() {
  if (state_ == MPMoviePlaybackStatePlaying) return;
  finished_ = false;
  // Set before preparing, because ended ignores a stopped player and a failed start would then go
  // unreported. From a pause the pipeline is still prepared, so playing resumes where it was.
  state_ = MPMoviePlaybackStatePlaying;
  if (!prepareToPlay() || gst_element_set_state(impl_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    ended(true);
  }
}

void MPMoviePlayerController::pause() {
  // Playing implies a pipeline, so none needs checking below; a stopped player is not reopened by
  // a pause.
  if (state_ != MPMoviePlaybackStatePlaying) return;
  state_ = MPMoviePlaybackStatePaused;
  gst_element_set_state(impl_->pipeline, GST_STATE_PAUSED);
}

// Does not call the finish handler; only ended does.
void MPMoviePlayerController::stop() {
  ++impl_->generation;
  state_ = MPMoviePlaybackStateStopped;
  // Back to the start: a later play opens the file again.
  if (impl_->pipeline) gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
}

void MPMoviePlayerController::deliverLatest(std::uint64_t generation) {
  std::shared_ptr<UIImage> frame;
  {
    std::lock_guard lock(impl_->mutex);
    frame = std::move(impl_->latest);
    // Cleared even when the frame is then dropped, or no later frame would queue a delivery. A
    // frame offered under generation 0 and delivered after one stop meets 1 and is not shown.
    impl_->deliveryPending = false;
  }
  if (!frame || generation != impl_->generation.load()) return;
  ++framesShown_;
  view_->setImage(std::move(frame));
}

void MPMoviePlayerController::ended(bool failed) {
  // An end reported after a stop belongs to the stopped playing.
  if (finished_ || state_ == MPMoviePlaybackStateStopped) return;
  finished_ = true;
  stop();
  // Runs last and from a copy, so the handler may call play again or replace itself without its
  // changes being overwritten here.
  if (auto handler = finish_) handler(failed);
}
