#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

class UIImage;

// A picture of one BGRx sample of the camera pipelines; null for a sample without a usable shape.
// For the platform layer's own GStreamer pipelines (the camera, the movie player).
std::shared_ptr<UIImage> cameraImageFromSample(GstSample* sample);

// The pipeline of a launch line, GStreamer initialised first; null (and a console line) when it does
// not parse.
GstElement* cameraPipeline(const std::string& line);
