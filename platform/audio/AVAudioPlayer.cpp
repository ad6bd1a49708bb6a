/*
 * Plays one sound file through a GStreamer playbin and tells a delegate how the playback ended.
 * Creation builds the pipeline and waits until it is paused on the first sound, so a file that
 * cannot be played fails there and not in play(). Ends and errors arrive on GStreamer's threads,
 * are stamped with the current generation and are passed to the main queue, where ended() drops
 * those that a later play, pause or seek has overtaken. The playing and end flags are changed by
 * the control methods and ended(), all meant for the main thread; the generation counter is atomic
 * because the bus handler reads it too.
 */
#include "platform/audio/AVAudioPlayer.h"

#include <atomic>
#include <filesystem>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/GstAudio.h"
#include "platform/foundation/DispatchQueue.h"

struct AVAudioPlayer::Impl {
  // One reference, owned here and released in the destructor.
  GstElement* pipeline = nullptr;
  // Each play, pause and stop starts a new generation; an end of an older one is stale.
  std::atomic<std::uint64_t> generation{0};

  ~Impl() {
    if (!pipeline) return;
    // GStreamer wants an element in the NULL state before its last reference goes. It also stops
    // the streaming threads while generation still exists, which the bus handler reads through a
    // raw pointer.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};

namespace {

// Holds the player weakly for the bus, which outlives no pipeline.
struct BusTarget {
  std::weak_ptr<AVAudioPlayer> player;
  // Not a shared pointer: the pipeline's bus owns this target and Impl owns the pipeline, so a
  // strong reference would be a cycle.
  AVAudioPlayer::Impl* impl;
};

// How long creating a player may wait for the file's first sound.
constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;

}  // namespace

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::create(const std::string& path, NSError* error) {
  std::error_code ignored;
  if (path.empty() || !std::filesystem::is_regular_file(path, ignored)) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 20, "the sound file does not exist"};
    return nullptr;
  }
  GstAudio::ensureInitialized();
  GstElement* output = GstAudio::makeBin(AudioDevices::outputDescription(), error);
  if (!output) return nullptr;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  // Either part may have failed, so each is released only if it was made; g_free() accepts null.
  // The output bin does not belong to playbin yet and needs its own release.
  if (!playbin || !uri) {
    if (playbin) gst_object_unref(playbin);
    gst_object_unref(output);
    g_free(uri);
    if (error) *error = NSError{GstAudio::kErrorDomain, 21, "no player element"};
    return nullptr;
  }
  // Sound only: a fake sink swallows any picture a file may carry.
  GstElement* noVideo = gst_element_factory_make("fakesink", nullptr);
  g_object_set(playbin, "uri", uri, "audio-sink", output, nullptr);
  if (noVideo) g_object_set(playbin, "video-sink", noVideo, nullptr);
  g_free(uri);

  // The constructor is private, so make_shared cannot be used.
  auto player = std::shared_ptr<AVAudioPlayer>(new AVAudioPlayer());
  player->path_ = path;
  player->impl_ = std::make_shared<Impl>();
  // From here Impl owns playbin, and the failure return further down frees the pipeline by letting
  // the player go.
  player->impl_->pipeline = playbin;

  GstBus* bus = gst_element_get_bus(playbin);
  // The handler runs on whichever thread posts the message. Nothing reads this bus as a queue, so
  // every message is dropped here after its use; otherwise they would pile up.
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
        const auto type = GST_MESSAGE_TYPE(message);
        if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR) return GST_BUS_DROP;
        auto* target = static_cast<BusTarget*>(data);
        // Read at the time of the message, not on the main queue. If play() made it 5 and pause()
        // makes it 6 before the block runs, ended() gets 5 and ignores it.
        const std::uint64_t generation = target->impl->generation.load();
        auto outcome = Outcome::End;
        std::string detail;
        if (type == GST_MESSAGE_ERROR) {
          GError* failure = nullptr;
          gst_message_parse_error(message, &failure, nullptr);
          // Decode and demux errors blame the file; any other error is reported as a failed
          // device.
          const bool decoding = failure && (g_error_matches(failure, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE) ||
                                            g_error_matches(failure, GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX));
          outcome = decoding ? Outcome::DecodeError : Outcome::DeviceFailure;
          if (failure) detail = failure->message;
          if (failure) g_error_free(failure);
        }
        // Copied out of the target, since the block may run after the bus has deleted it.
        std::weak_ptr<AVAudioPlayer> weak = target->player;
        DispatchQueue::main().async([weak, generation, outcome, detail] {
          if (auto self = weak.lock()) self->ended(generation, outcome, detail);
        });
        return GST_BUS_DROP;
      },
      new BusTarget{player, player->impl_.get()}, [](gpointer data) { delete static_cast<BusTarget*>(data); });
  gst_object_unref(bus);

  // Decoding up to the first sound tells a sound file from anything else.
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  // The change to PAUSED may go on in the background, so this call blocks the caller until it is
  // done, has failed or ten seconds have passed.
  GstState state = GST_STATE_NULL;
  if (gst_element_get_state(playbin, &state, nullptr, kPrerollTimeout) != GST_STATE_CHANGE_SUCCESS ||
      state != GST_STATE_PAUSED) {
    if (error) *error = NSError{GstAudio::kErrorDomain, 22, "the file holds no sound that can be played"};
    return nullptr;
  }
  return player;
}

AVAudioPlayer::~AVAudioPlayer() = default;

bool AVAudioPlayer::prepareToPlay() {
  GstState state = GST_STATE_NULL;
  // A timeout of 0 only looks at the present state and does not wait.
  gst_element_get_state(impl_->pipeline, &state, nullptr, 0);
  if (state == GST_STATE_PAUSED || state == GST_STATE_PLAYING) return true;
  gst_element_set_state(impl_->pipeline, GST_STATE_PAUSED);
  return gst_element_get_state(impl_->pipeline, nullptr, nullptr, kPrerollTimeout) == GST_STATE_CHANGE_SUCCESS;
}

bool AVAudioPlayer::play() {
  if (atEnd_) {
    // A playback that reached its end starts again from the beginning.
    setCurrentTime(0);
  }
  // Raised before the state change, so an end that comes at once, as with a very short file,
  // already carries the new number.
  ++impl_->generation;
  // A change still under way is not a failure, so true means that the start was accepted.
  if (gst_element_set_state(impl_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    playing_ = false;
    return false;
  }
  playing_ = true;
  return true;
}

void AVAudioPlayer::pause() {
  ++impl_->generation;
  playing_ = false;
  gst_element_set_state(impl_->pipeline, GST_STATE_PAUSED);
}

void AVAudioPlayer::stop() { pause(); }

// The pipeline is left paused at the new place and playing resumes if it was under way before. The
// sound is halted first, so an end reached during the move is not reported.
void AVAudioPlayer::setCurrentTime(double seconds) {
  const bool wasPlaying = playing_;
  if (wasPlaying) pause();
  ++impl_->generation;
  if (seconds <= 0) {
    // Back to the start by starting the stream again: a seek after the end is not always taken.
    gst_element_set_state(impl_->pipeline, GST_STATE_READY);
    gst_element_set_state(impl_->pipeline, GST_STATE_PAUSED);
    gst_element_get_state(impl_->pipeline, nullptr, nullptr, kPrerollTimeout);
  } else {
    // A seek needs a pipeline that has settled. FLUSH throws away sound already queued, and
    // ACCURATE asks for the exact place instead of a nearby one that is quicker to reach. The
    // position is in nanoseconds: 2.5 seconds become 2500000000.
    gst_element_get_state(impl_->pipeline, nullptr, nullptr, kPrerollTimeout);
    gst_element_seek_simple(impl_->pipeline, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            static_cast<gint64>(seconds * GST_SECOND));
    gst_element_get_state(impl_->pipeline, nullptr, nullptr, kPrerollTimeout);
  }
  // Cleared before play(), which would otherwise go back to the beginning. It also lets a position
  // chosen after the end hold for the next play().
  atEnd_ = false;
  if (wasPlaying) play();
}

void AVAudioPlayer::ended(std::uint64_t generation, Outcome outcome, const std::string& detail) {
  if (generation != impl_->generation.load() || !playing_) return;
  // Both flags are set before the delegate is called, so it may call play() from the callback and
  // start again from the beginning. An error sets atEnd_ as well.
  playing_ = false;
  atEnd_ = true;
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (outcome == Outcome::DecodeError) {
    delegate->audioPlayerDecodeErrorDidOccur(*this, NSError{GstAudio::kErrorDomain, 23, detail});
  } else {
    delegate->audioPlayerDidFinishPlaying(*this, outcome == Outcome::End);
  }
}
