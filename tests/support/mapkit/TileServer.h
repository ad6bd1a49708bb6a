#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class UIImage;

namespace httplib {
class Server;
}

// Map tiles served from 127.0.0.1 at "/Z/X/Y.png": each tile one solid colour of four, chosen by the
// parity of its column and row, so that neighbours always differ and a picture shows where each
// tile edge fell. Counts what it served; stop() takes it off the network.
class TileServer {
 public:
  struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
  };

  TileServer();
  ~TileServer();
  TileServer(const TileServer&) = delete;
  TileServer& operator=(const TileServer&) = delete;

  // The tile address for the map process (#Z, #X, #Y).
  std::string source() const;
  void stop();
  // Answers every tile with text under an image type, as a broken server or a captive portal does.
  void serveNonsense() { nonsense_ = true; }
  int requests() const { return requests_.load(); }
  std::set<int> zoomsAsked() const;

  static Rgb colourOf(long x, long y);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> nonsense_{false};
  mutable std::mutex mutex_;
  std::set<int> zooms_;
};

// The colour of a pixel of a picture (its pixel grid, not points), alpha dropped.
TileServer::Rgb pixelAt(const UIImage& image, int x, int y);
// Within `tolerance` on each channel (scaling blends the edges a little).
bool near(const TileServer::Rgb& a, const TileServer::Rgb& b, int tolerance = 12);
