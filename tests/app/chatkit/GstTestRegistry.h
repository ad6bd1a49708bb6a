#pragma once

#include <cstdlib>

#include "tests/support/foundation/TestOutput.h"

// GStreamer keeps its plug-in registry in the build tree's test output, not the user's cache.
inline const bool kChatKitGstRegistry =
    ::setenv("GST_REGISTRY", testOutputPath("gstreamer-registry.bin").c_str(), 1) == 0;
