// getImageByLocalid's JPEG quality loop (quality 1.0, then 0.1 lower until the data fits the
// page's limit, 300 KiB by default) on a 12-megapixel picture, beside the floor: one encoding of
// the same picture at quality 1.0.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "app/core/ShareManager.h"
#include "bench/Ratios.h"
#include "platform/uikit/UIImage.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr std::size_t kLimit = 300 * 1024;

// A photo-like picture: smooth light with sensor-like grain, so JPEG neither collapses it nor
// fails on it.
const std::shared_ptr<UIImage>& twelveMegapixels() {
  // Built once, on the first call, and kept for the process. Both benchmarks fetch it before their
  // timed loops, so drawing the pixels is never part of a measurement.
  static const std::shared_ptr<UIImage> picture = [] {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // A fixed seed gives the same grain, and so the same picture to encode, on every run.
    std::uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
      // The stride is in bytes, so the row's offset is added before the cast to 32-bit pixels.
      auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
      for (int x = 0; x < kWidth; ++x) {
        state = state * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so the grain runs from -8 to 7.
        const int grain = static_cast<int>(state >> 28) - 8;
        // Without the clamp, a base of 0 with grain -8 would turn into a huge unsigned value and
        // spill into the neighbouring channels.
        auto channel = [&](int base) { return static_cast<std::uint32_t>(std::clamp(base + grain, 0, 255)); };
        const std::uint32_t r = channel(x * 255 / kWidth);
        const std::uint32_t g = channel(y * 255 / kHeight);
        // Squares of 200 pixels alternate between 128 and 188: x = 200, y = 0 gives 188.
        const std::uint32_t b = channel(128 + ((x / 200 + y / 200) % 2) * 60);
        row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    }
    // Cairo must be told of pixels written past its own drawing calls.
    cairo_surface_mark_dirty(surface);
    auto image = UIImage::imageWithSurface(surface, 1);
    cairo_surface_destroy(surface);
    return image;
  }();
  return picture;
}

void BM_PictureQualityLoop(benchmark::State& state) {
  const auto& picture = twelveMegapixels();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Data data = ShareManager::comrepssImage(kLimit, picture);
    // Keeps the size from the last pass, reported below as a counter.
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PictureQualityLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PictureRawEncode(benchmark::State& state) {
  const auto& picture = twelveMegapixels();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Data data = UIImageJPEGRepresentation(picture, 1.0);
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PictureRawEncode)->Unit(benchmark::kMillisecond)->Iterations(2);

// Runs during static initialisation, before main; the names are plain strings and must follow any
// renaming of the two functions.
[[maybe_unused]] const bool kCompared = [] {
  BenchRatios::compare("BM_PictureQualityLoop", "BM_PictureRawEncode");
  return true;
}();

}  // namespace
