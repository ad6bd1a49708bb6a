/*
 * Finds the camera to use and takes single pictures from it through a GStreamer pipeline.
 * CameraDevice picks the source: an override if one is set, otherwise the first usable V4L2
 * device, looked up anew on each request. Its captureStill() runs the blocking capture on a worker
 * and brings the result back to the main queue. The override is guarded by gMutex, while the
 * authorization status is a separate atomic that the capture does not consult.
 */
#include "platform/photos/CameraDevice.h"
#include "platform/photos/CameraSample.h"

#include <cairo.h>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIImage.h"

namespace {

std::atomic<int> gStatus{AVAuthorizationStatusAuthorized};
std::mutex gMutex;
// Has three states: empty means the machine's devices are searched, a null pointer inside means
// there is no camera, and a source inside is used as it is.
std::optional<std::shared_ptr<CameraSource>> gOverride;

// A frame that never comes must not hold the worker for ever.
constexpr GstClockTime kFrameTimeout = 10 * GST_SECOND;

// The first /dev/video* that captures video, with its card name.
std::shared_ptr<CameraSource> firstCaptureDevice() {
  namespace fs = std::filesystem;
  // With an error code the directory walk does not throw; a /dev that cannot be read just ends the
  // loop with the paths found so far.
  std::error_code error;
  std::vector<std::string> paths;
  for (fs::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("video", 0) == 0) paths.push_back(it->path().string());
  }
  // Directory order is not defined, so sorting makes the choice repeatable. The order is by text:
  // /dev/video10 comes before /dev/video2.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!ok) continue;
    // capabilities describes the whole hardware, device_caps only the node that was opened. One
    // camera can have several nodes, and those that do not capture video must be skipped.
    const unsigned flags = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(flags & V4L2_CAP_VIDEO_CAPTURE)) continue;
    return GStreamerCameraSource::forDevice(path, reinterpret_cast<const char*>(caps.card));
  }
  return nullptr;
}

}  // namespace

GStreamerCameraSource::GStreamerCameraSource(std::string sourceDescription, std::string name)
    : description_(std::move(sourceDescription)), name_(std::move(name)) {}

std::shared_ptr<GStreamerCameraSource> GStreamerCameraSource::forDevice(const std::string& devicePath,
                                                                        const std::string& name) {
  return std::make_shared<GStreamerCameraSource>("v4l2src device=" + quotedValue(devicePath), name);
}

std::string GStreamerCameraSource::quotedValue(const std::string& value) {
  // A launch line takes double quotes with backslash escapes; shell quotes would stay in the value.
  std::string quoted = "\"";
  for (const char c : value) {
    // Escapes the two characters that would end or change the quoted value: a"b becomes "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::shared_ptr<GStreamerCameraSource> GStreamerCameraSource::testPattern(int width, int height) {
  return std::make_shared<GStreamerCameraSource>("videotestsrc pattern=smpte ! video/x-raw,width=" +
                                                     std::to_string(width) + ",height=" + std::to_string(height),
                                                 "Test Pattern");
}

std::shared_ptr<UIImage> GStreamerCameraSource::captureStill() {
  // The conversion gives the sink one known pixel format whatever the camera sends. sync=false
  // hands the frame over at once instead of waiting for its time on the clock.
  GstElement* pipeline = cameraPipeline(description_ + " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false");
  if (!pipeline) return nullptr;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  std::shared_ptr<UIImage> image;
  if (sink && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    // Null after ten seconds without a frame or at the end of the stream; image then stays null
    // and the cleanup below still runs.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kFrameTimeout)) {
      image = cameraImageFromSample(sample);
      gst_sample_unref(sample);
    }
  }
  // GStreamer wants an element in the NULL state before its last reference goes, and this also
  // closes the device. The sink has its own reference from the lookup by name, released
  // separately.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (sink) gst_object_unref(sink);
  gst_object_unref(pipeline);
  return image;
}

AVAuthorizationStatus CameraDevice::authorizationStatus() { return static_cast<AVAuthorizationStatus>(gStatus.load()); }

void CameraDevice::setAuthorizationStatus(AVAuthorizationStatus status) { gStatus = status; }

std::shared_ptr<CameraSource> CameraDevice::currentSource() {
  {
    // The lock covers only the read of the override, so the slower search through /dev runs
    // without it.
    std::lock_guard lock(gMutex);
    if (gOverride) return *gOverride;
  }
  return firstCaptureDevice();
}

void CameraDevice::setSource(std::shared_ptr<CameraSource> source) {
  std::lock_guard lock(gMutex);
  gOverride = std::move(source);
}

// Stores a null pointer as the override, unlike reset(), which empties it and brings the real
// devices back.
void CameraDevice::setNoCamera() { setSource(nullptr); }

void CameraDevice::reset() {
  std::lock_guard lock(gMutex);
  gOverride.reset();
}

void CameraDevice::captureStill(std::function<void(std::shared_ptr<UIImage>, std::string)> completion) {
  // Chosen before the work is queued, so a later setSource() or reset() does not change this
  // capture.
  auto source = currentSource();
  DispatchQueue::global().async([source, completion = std::move(completion)]() mutable {
    std::shared_ptr<UIImage> image = source ? source->captureStill() : nullptr;
    std::string name = source ? source->deviceName() : std::string();
    // Runs without a camera too, with a null image and an empty name, so a caller waiting for the
    // answer gets one.
    DispatchQueue::main().async([completion = std::move(completion), image, name] { completion(image, name); });
  });
}
