#include "platform/photos/CameraDevice.h"

#include <cairo.h>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIImage.h"

namespace {

std::atomic<int> gStatus{AVAuthorizationStatusAuthorized};
std::mutex gMutex;
std::optional<std::shared_ptr<CameraSource>> gOverride;

// A frame that never comes must not hold the worker for ever.
constexpr GstClockTime kFrameTimeout = 10 * GST_SECOND;

// The first /dev/video* that captures video, with its card name.
std::shared_ptr<CameraSource> firstCaptureDevice() {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::string> paths;
  for (fs::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("video", 0) == 0) paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!ok) continue;
    const unsigned flags = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(flags & V4L2_CAP_VIDEO_CAPTURE)) continue;
    return GStreamerCameraSource::forDevice(path, reinterpret_cast<const char*>(caps.card));
  }
  return nullptr;
}

std::shared_ptr<UIImage> imageFromSample(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstStructure* shape = caps ? gst_caps_get_structure(caps, 0) : nullptr;
  int width = 0;
  int height = 0;
  if (!buffer || !shape || !gst_structure_get_int(shape, "width", &width) ||
      !gst_structure_get_int(shape, "height", &height) || width <= 0 || height <= 0) {
    return nullptr;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
  // BGRx rows are 4-byte aligned already; cairo's RGB24 is the same layout on little-endian machines.
  const int sourceStride = width * 4;
  std::shared_ptr<UIImage> image;
  if (map.size >= static_cast<gsize>(sourceStride) * height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface);
      unsigned char* pixels = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < height; ++y) {
        std::memcpy(pixels + y * stride, map.data + y * sourceStride, sourceStride);
        for (int x = 0; x < width; ++x) pixels[y * stride + x * 4 + 3] = 0xFF;  // x means opaque
      }
      cairo_surface_mark_dirty(surface);
      image = UIImage::imageWithSurface(surface, 1);
    }
    cairo_surface_destroy(surface);
  }
  gst_buffer_unmap(buffer, &map);
  return image;
}

// The pipeline of a launch line; null (and a console line) when it does not parse.
GstElement* launch(const std::string& line) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
  if (error) {
    std::fprintf(stderr, "camera: %s\n", error->message);
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return nullptr;
  }
  return pipeline;
}

}  // namespace

GStreamerCameraSource::GStreamerCameraSource(std::string sourceDescription, std::string name)
    : description_(std::move(sourceDescription)), name_(std::move(name)) {}

std::shared_ptr<GStreamerCameraSource> GStreamerCameraSource::forDevice(const std::string& devicePath,
                                                                        const std::string& name) {
  gchar* quoted = g_shell_quote(devicePath.c_str());
  auto source = std::make_shared<GStreamerCameraSource>(std::string("v4l2src device=") + quoted, name);
  g_free(quoted);
  return source;
}

std::shared_ptr<GStreamerCameraSource> GStreamerCameraSource::testPattern(int width, int height) {
  return std::make_shared<GStreamerCameraSource>("videotestsrc pattern=smpte ! video/x-raw,width=" +
                                                     std::to_string(width) + ",height=" + std::to_string(height),
                                                 "Test Pattern");
}

std::shared_ptr<UIImage> GStreamerCameraSource::captureStill() {
  GstElement* pipeline = launch(description_ + " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false");
  if (!pipeline) return nullptr;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  std::shared_ptr<UIImage> image;
  if (sink && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kFrameTimeout)) {
      image = imageFromSample(sample);
      gst_sample_unref(sample);
    }
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (sink) gst_object_unref(sink);
  gst_object_unref(pipeline);
  return image;
}

namespace {

// One pipeline whose sink keeps the clock, so a source without a pace of its own (the test
// pattern) runs at its frame rate instead of as fast as it can.
class GStreamerPreview final : public CameraPreview {
 public:
  struct Shared {
    CameraSource::Frame frame;
    std::mutex mutex;
    std::shared_ptr<UIImage> latest;
    bool posted = false;
    std::atomic<bool> stopped{false};
  };

  GStreamerPreview(GstElement* pipeline, std::shared_ptr<Shared> shared) : pipeline_(pipeline), shared_(std::move(shared)) {}
  ~GStreamerPreview() override {
    shared_->stopped = true;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }

  static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
    auto* shared = static_cast<std::shared_ptr<Shared>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    auto image = imageFromSample(sample);
    gst_sample_unref(sample);
    if (!image || (*shared)->stopped) return GST_FLOW_OK;
    bool post = false;
    {
      std::lock_guard lock((*shared)->mutex);
      (*shared)->latest = std::move(image);
      post = !(*shared)->posted;
      (*shared)->posted = true;
    }
    if (!post) return GST_FLOW_OK;
    DispatchQueue::main().async([shared = *shared] {
      std::shared_ptr<UIImage> latest;
      {
        std::lock_guard lock(shared->mutex);
        latest = std::move(shared->latest);
        shared->posted = false;
      }
      if (!shared->stopped && latest && shared->frame) shared->frame(latest);
    });
    return GST_FLOW_OK;
  }

 private:
  GstElement* pipeline_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<CameraPreview> GStreamerCameraSource::startPreview(Frame frame) {
  GstElement* pipeline =
      launch(description_ + " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=true max-buffers=1 drop=true");
  if (!pipeline) return nullptr;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  if (!sink) {
    gst_object_unref(pipeline);
    return nullptr;
  }
  auto shared = std::make_shared<GStreamerPreview::Shared>();
  shared->frame = std::move(frame);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &GStreamerPreview::newSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<GStreamerPreview::Shared>(shared),
                             [](gpointer data) { delete static_cast<std::shared_ptr<GStreamerPreview::Shared>*>(data); });
  gst_object_unref(sink);
  auto preview = std::make_unique<GStreamerPreview>(pipeline, shared);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return nullptr;
  return preview;
}

AVAuthorizationStatus CameraDevice::authorizationStatus() { return static_cast<AVAuthorizationStatus>(gStatus.load()); }

void CameraDevice::setAuthorizationStatus(AVAuthorizationStatus status) { gStatus = status; }

std::shared_ptr<CameraSource> CameraDevice::currentSource() {
  {
    std::lock_guard lock(gMutex);
    if (gOverride) return *gOverride;
  }
  return firstCaptureDevice();
}

void CameraDevice::setSource(std::shared_ptr<CameraSource> source) {
  std::lock_guard lock(gMutex);
  gOverride = std::move(source);
}

void CameraDevice::setNoCamera() { setSource(nullptr); }

void CameraDevice::reset() {
  std::lock_guard lock(gMutex);
  gOverride.reset();
}

void CameraDevice::captureStill(std::function<void(std::shared_ptr<UIImage>, std::string)> completion) {
  auto source = currentSource();
  DispatchQueue::global().async([source, completion = std::move(completion)]() mutable {
    std::shared_ptr<UIImage> image = source ? source->captureStill() : nullptr;
    std::string name = source ? source->deviceName() : std::string();
    DispatchQueue::main().async([completion = std::move(completion), image, name] { completion(image, name); });
  });
}
