#pragma once

#include <gst/gst.h>

#include <memory>

class UIImage;

// A picture of one BGRx sample of the camera pipelines; null for a sample without a usable shape.
// For this folder's sources only.
std::shared_ptr<UIImage> cameraImageFromSample(GstSample* sample);
