/*
 * Serves solid-colour map tiles from a local HTTP server on its own thread, and reads and compares
 * pixels of pictures. The constructor registers the handler, binds a free port, then starts the
 * thread and waits until the server runs, so source() can be used at once. The handler shares its
 * request count, zoom levels and nonsense switch with the test's thread through atomics and a
 * mutex.
 */
#include "tests/support/mapkit/TileServer.h"

#include <httplib.h>

#include <cairo.h>
#include <cstdlib>
#include <regex>

#include "platform/uikit/UIImage.h"

namespace {

std::string tilePNG(const TileServer::Rgb& colour) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* out, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace

TileServer::Rgb TileServer::colourOf(long x, long y) {
  static const Rgb kColours[4] = {{40, 120, 200}, {60, 180, 90}, {230, 200, 60}, {150, 90, 200}};
  // An odd column adds 1 and an odd row adds 2: tile (5, 2) takes index 1, and a step to any side
  // changes the index.
  return kColours[(x & 1) + 2 * (y & 1)];
}

TileServer::TileServer() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(R"(/(\d+)/(\d+)/(\d+)\.png)", [this](const httplib::Request& in, httplib::Response& out) {
    ++requests_;
    const int zoom = std::atoi(in.matches[1].str().c_str());
    {
      std::lock_guard lock(mutex_);
      zooms_.insert(zoom);
    }
    if (nonsense_) {
      out.set_content("<html>sign in first</html>", "image/png");
      return;
    }
    out.set_content(tilePNG(colourOf(std::atol(in.matches[2].str().c_str()), std::atol(in.matches[3].str().c_str()))),
                    "image/png");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

TileServer::~TileServer() { stop(); }

void TileServer::stop() {
  // A second call, such as the destructor's after a test's own, finds the thread already joined
  // and does nothing.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string TileServer::source() const { return "http://127.0.0.1:" + std::to_string(port_) + "/#Z/#X/#Y.png"; }

std::set<int> TileServer::zoomsAsked() const {
  std::lock_guard lock(mutex_);
  return zooms_;
}

TileServer::Rgb pixelAt(const UIImage& image, int x, int y) {
  cairo_surface_t* surface = image.surface();
  // Pending drawing has to reach the pixel memory before it is read.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface)) {
    // No real channel is -1, so a point outside the picture cannot pass for a colour.
    return {-1, -1, -1};
  }
  // Each pixel is one 32-bit word with red above green above blue: 0xff2878c8 gives 40, 120, 200.
  const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff), static_cast<int>(pixel & 0xff)};
}

bool near(const TileServer::Rgb& a, const TileServer::Rgb& b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}
