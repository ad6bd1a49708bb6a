#pragma once

#include <gst/gst.h>

#include <memory>

class UIImage;

// A picture of one BGRx sample of the camera pipelines; null for a sample without a usable shape.
// For the platform layer's own GStreamer pipelines (the camera, the movie player).
std::shared_ptr<UIImage> cameraImageFromSample(GstSample* sample);
