#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/RunLoop.h"

class UIImage;

// What to render: a picture of `width` × `height` pixels of the tiles at `zoom`, centred on the
// coordinate.
struct MKTileRequest {
  int width = 0;
  int height = 0;
  int zoom = 0;
  double latitude = 0;
  double longitude = 0;
};

// A rendered picture: its pixels are the world's pixels at `zoom` from (originX, originY) on.
struct MKTilePicture {
  std::shared_ptr<UIImage> image;
  int zoom = 0;
  double originX = 0;
  double originY = 0;
  int tilesFound = 0;
  int tilesNeeded = 0;
};

// The map views' road to the map process (chengfan-map), which renders tiles with a library that
// cannot share this process with the web engine. One process for the application, started at the
// first request, stopped at exit (and by configure), started again after it died. Requests are answered
// in order; a view's newer request replaces its older one that has not been sent yet. Without a
// display, without the program, or when the process fails or hangs (no answer within the timeout, by
// the clock), the answer is no picture and the view keeps its placeholder.
class MKTileRenderer final {
 public:
  struct Settings {
    bool enabled = false;
    // A tile address with #X, #Y and #Z; empty: the standard OpenStreetMap source.
    std::string source;
    // Empty: "chengfan-map" next to this program, else where the build put it.
    std::string executable;
    // Empty: "MapTiles" in the sandbox's Caches (read when the process starts).
    std::string cacheFolder;
    // The finest level the source has (the map process draws 0 to 20).
    int maximumZoom = 19;
    // How long the process waits for tile downloads before it renders what it has.
    double downloadWaitSeconds = 20;
    // An answer later than this means the process hangs: it is stopped.
    double timeoutSeconds = 40;
  };
  using Completion = std::function<void(std::optional<MKTilePicture>)>;

  struct Child;

  static MKTileRenderer& shared();
  static std::string defaultExecutable();

  // Stops the process; the next request starts one with these settings.
  void configure(Settings settings);
  const Settings& settings() const { return settings_; }
  // Enabled, and not found unusable (no program, no display) since the last configure.
  bool isEnabled() const { return settings_.enabled && !unusable_; }

  // `owner` names the asking view: its request replaces one of its own still waiting to be sent.
  // The completion runs on the main thread, with no picture when none could be made.
  void render(const void* owner, const MKTileRequest& request, Completion completion);
  // Forgets the owner's waiting requests (the view is going away).
  void cancel(const void* owner);
  void stop();

  // A line the process wrote (none: its output ended); called by the reader of its output.
  void childSaid(const std::shared_ptr<Child>& child, const std::optional<std::string>& line);

  // For tests: how many processes were started since the last configure, and whether one runs now.
  int processStarts() const { return starts_; }
  bool isRunning() const { return child_ != nullptr; }
  // The running process's id ("" when none).
  std::string processIdentifier() const;

 private:
  struct Pending {
    const void* owner = nullptr;
    std::string id;
    MKTileRequest request;
    Completion completion;
  };

  MKTileRenderer() = default;
  bool start();
  void pump();
  void answered(const std::shared_ptr<Child>& child, const std::string& line);
  void ended(const std::shared_ptr<Child>& child);
  void timedOut(const std::string& id);
  // Answers the request being made; `next` sends the one waiting after it.
  void finishInFlight(std::optional<MKTilePicture> picture, bool next);
  void failAll();
  std::string cacheFolder() const;

  Settings settings_;
  bool unusable_ = false;
  int starts_ = 0;
  unsigned long nextId_ = 0;
  std::shared_ptr<Child> child_;
  std::deque<Pending> queue_;
  std::optional<Pending> inFlight_;
  RunLoop::TimerHandle timeout_;
};
