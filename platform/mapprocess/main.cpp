// The map process: renders a region of map tiles into a PNG for the application's map view.
//
//   chengfan-map --cache DIR [--source URI] [--wait-ms N] [--stall-ms M]
//
// It says "ready" once it has a display ("unavailable" and exit status 3 without one), then reads one
// request a line from its standard input and answers each in order on its standard output:
//
//   render ID WIDTH HEIGHT ZOOM LATITUDE LONGITUDE
//   done ID FOUND NEEDED MAPX MAPY     the picture is DIR/renders/ID.png (FOUND of the NEEDED tiles
//                                      were there; MAPX, MAPY: its top-left world pixel at ZOOM)
//   none ID NEEDED                     no tile of the region could be had; no picture
//   failed ID REASON
//
// The tiles come from URI (#X, #Y, #Z; default: the standard OpenStreetMap source) into the tile
// library's cache under DIR, one folder per source; a render waits for the queued downloads at most
// N milliseconds, and no longer than M milliseconds after the last one came in: a download that
// cannot connect never finishes (the library's retry of it is lost), so offline waits would
// otherwise always run to N. It stops at end of input or on SIGTERM.
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <osm-gps-map.h>

namespace {

constexpr int kTileSize = 256;
constexpr int kMaxSide = 4096;
constexpr double kMaxLatitude = 85.0511287798;
// Identifies us to tile servers, whose usage rules ask for it.
constexpr char kUserAgent[] = "chengfan-map/1.0";

struct Request {
  std::string id;
  bool valid = false;
  int width = 0;
  int height = 0;
  int zoom = 0;
  double latitude = 0;
  double longitude = 0;
};

struct Options {
  std::string cacheRoot;
  std::string source;  // empty: the library's OpenStreetMap source
  int waitMs = 20000;
  int stallMs = 3000;
};

Options g_options;
std::string g_tileFolder;
std::string g_renderFolder;
std::deque<Request> g_queue;
bool g_busy = false;
bool g_inputEnded = false;

void reply(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Ids name files: digits, letters and '-' only.
bool validId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!g_ascii_isalnum(c) && c != '-') return false;
  }
  return true;
}

bool parseRequest(const std::string& line, Request& out, std::string& idOut) {
  char id[80] = {0};
  int width = 0, height = 0, zoom = 0;
  double latitude = 0, longitude = 0;
  char tail = 0;
  const int n = std::sscanf(line.c_str(), "render %79s %d %d %d %lf %lf %c", id, &width, &height, &zoom, &latitude,
                            &longitude, &tail);
  idOut = id;
  if (n != 6 || !validId(idOut)) return false;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  if (zoom < 0 || zoom > 22) return false;
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  if (std::fabs(latitude) > kMaxLatitude || std::fabs(longitude) > 180) return false;
  out = {idOut, true, width, height, zoom, latitude, longitude};
  return true;
}

// One render: an offscreen window holding a map of the asked size, waited on until its queued tiles
// are in (or the wait runs out), then drawn into an image.
struct Render {
  Request request;
  GtkWidget* window = nullptr;
  GtkWidget* map = nullptr;
  guint deadline = 0;
  guint stall = 0;
  guint settle = 0;
  gulong queuedHandler = 0;
  bool finished = false;
};

void startNext();

void finish(Render* render) {
  if (render->finished) return;
  render->finished = true;
  if (render->deadline) g_source_remove(render->deadline);
  if (render->stall) g_source_remove(render->stall);
  if (render->settle) g_source_remove(render->settle);
  if (render->queuedHandler) g_signal_handler_disconnect(render->map, render->queuedHandler);
  const Request& r = render->request;
  OsmGpsMap* map = OSM_GPS_MAP(render->map);
  // Draws every tile the cache now holds (the downloads' own redraws wait for an idle turn).
  osm_gps_map_map_redraw(map);
  int mapX = 0, mapY = 0;
  g_object_get(map, "map-x", &mapX, "map-y", &mapY, nullptr);

  // Which tiles the picture covers, and how many of them the cache holds.
  const long world = 1L << r.zoom;
  int needed = 0, found = 0;
  for (long ty = std::floor(double(mapY) / kTileSize); ty <= std::floor(double(mapY + r.height - 1) / kTileSize); ++ty) {
    if (ty < 0 || ty >= world) continue;
    for (long tx = std::floor(double(mapX) / kTileSize); tx <= std::floor(double(mapX + r.width - 1) / kTileSize); ++tx) {
      const long wrapped = ((tx % world) + world) % world;
      gchar* path = g_strdup_printf("%s/%d/%ld/%ld.png", g_tileFolder.c_str(), r.zoom, wrapped, ty);
      ++needed;
      if (g_file_test(path, G_FILE_TEST_EXISTS)) ++found;
      g_free(path);
    }
  }

  if (found == 0) {
    reply("none " + r.id + " " + std::to_string(needed));
  } else {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.width, r.height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(render->map, cr);
    cairo_destroy(cr);
    // Written aside and renamed, so the application never reads half a picture.
    const std::string path = g_renderFolder + "/" + r.id + ".png";
    const std::string partial = path + ".part";
    const cairo_status_t status = cairo_surface_write_to_png(surface, partial.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS || g_rename(partial.c_str(), path.c_str()) != 0) {
      g_unlink(partial.c_str());
      reply("failed " + r.id + " write");
    } else {
      reply("done " + r.id + " " + std::to_string(found) + " " + std::to_string(needed) + " " + std::to_string(mapX) +
            " " + std::to_string(mapY));
    }
  }
  gtk_widget_destroy(render->window);
  delete render;
  g_busy = false;
  startNext();
}

gboolean onDeadline(gpointer data) {
  auto* render = static_cast<Render*>(data);
  render->deadline = 0;
  finish(render);
  return G_SOURCE_REMOVE;
}

gboolean onStalled(gpointer data) {
  auto* render = static_cast<Render*>(data);
  render->stall = 0;
  finish(render);
  return G_SOURCE_REMOVE;
}

void restartStallTimer(Render* render) {
  if (render->stall) g_source_remove(render->stall);
  render->stall = g_timeout_add(g_options.stallMs, onStalled, render);
}

gboolean onSettled(gpointer data) {
  auto* render = static_cast<Render*>(data);
  render->settle = 0;
  guint queued = 0;
  g_object_get(render->map, "tiles-queued", &queued, nullptr);
  if (queued == 0) finish(render);
  return G_SOURCE_REMOVE;
}

// Once nothing is queued, one more turn lets the last download's own work run before the picture.
void scheduleSettle(Render* render) {
  if (!render->settle) render->settle = g_idle_add_full(G_PRIORITY_LOW, onSettled, render, nullptr);
}

void onTilesQueued(GObject*, GParamSpec*, gpointer data) {
  auto* render = static_cast<Render*>(data);
  restartStallTimer(render);
  guint queued = 0;
  g_object_get(render->map, "tiles-queued", &queued, nullptr);
  if (queued == 0) scheduleSettle(render);
}

// The map centres on the coordinate by its allocation, so it is placed only once it has its size.
gboolean centreWhenSized(gpointer data) {
  auto* render = static_cast<Render*>(data);
  render->settle = 0;
  GtkAllocation allocation;
  gtk_widget_get_allocation(render->map, &allocation);
  if (allocation.width != render->request.width || allocation.height != render->request.height) {
    render->settle = g_idle_add_full(G_PRIORITY_LOW, centreWhenSized, render, nullptr);
    return G_SOURCE_REMOVE;
  }
  // The map makes its backing picture on a configure event, which an offscreen window's first
  // allocation does not always send.
  GdkEvent* configure = gdk_event_new(GDK_CONFIGURE);
  configure->configure.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(render->map)));
  configure->configure.send_event = TRUE;
  configure->configure.x = allocation.x;
  configure->configure.y = allocation.y;
  configure->configure.width = allocation.width;
  configure->configure.height = allocation.height;
  gtk_widget_event(render->map, configure);
  gdk_event_free(configure);
  OsmGpsMap* map = OSM_GPS_MAP(render->map);
  render->queuedHandler = g_signal_connect(map, "notify::tiles-queued", G_CALLBACK(onTilesQueued), render);
  osm_gps_map_set_center_and_zoom(map, static_cast<float>(render->request.latitude),
                                  static_cast<float>(render->request.longitude), render->request.zoom);
  // Queues the downloads of the tiles the cache lacks (only now: before, the map showed its default
  // place and level, whose tiles nobody asked for).
  g_object_set(map, "auto-download", TRUE, nullptr);
  osm_gps_map_map_redraw(map);
  restartStallTimer(render);
  scheduleSettle(render);
  return G_SOURCE_REMOVE;
}

GtkWidget* newMap() {
  if (g_options.source.empty()) {
    return GTK_WIDGET(g_object_new(OSM_TYPE_GPS_MAP, "map-source", OSM_GPS_MAP_SOURCE_OPENSTREETMAP, "tile-cache",
                                   g_tileFolder.c_str(), "user-agent", kUserAgent, "auto-download", FALSE, nullptr));
  }
  // An address of our own: the library takes it only with a source number outside its own list (its
  // default, the null source, fetches nothing and a listed one replaces the address).
  return GTK_WIDGET(g_object_new(OSM_TYPE_GPS_MAP, "map-source", OSM_GPS_MAP_SOURCE_LAST + 1, "repo-uri",
                                 g_options.source.c_str(), "image-format", "png", "min-zoom", 0, "max-zoom", 20,
                                 "tile-cache", g_tileFolder.c_str(), "user-agent", kUserAgent, "auto-download", FALSE,
                                 nullptr));
}

void startNext() {
  if (g_busy) return;
  if (g_queue.empty()) {
    if (g_inputEnded) gtk_main_quit();
    return;
  }
  Request request = g_queue.front();
  g_queue.pop_front();
  if (!request.valid) {
    reply("failed " + request.id + " bad-request");
    startNext();
    return;
  }
  auto* render = new Render;
  render->request = request;
  g_busy = true;
  render->window = gtk_offscreen_window_new();
  render->map = newMap();
  gtk_widget_set_size_request(render->map, render->request.width, render->request.height);
  gtk_container_add(GTK_CONTAINER(render->window), render->map);
  gtk_widget_show_all(render->window);
  render->deadline = g_timeout_add(g_options.waitMs, onDeadline, render);
  render->settle = g_idle_add_full(G_PRIORITY_LOW, centreWhenSized, render, nullptr);
}

void handleLine(const std::string& line) {
  if (line.empty()) return;
  if (line == "quit") {
    g_inputEnded = true;
    startNext();
    return;
  }
  Request request;
  std::string id;
  // A request that cannot be read is answered in its turn all the same.
  if (!parseRequest(line, request, id)) request = {validId(id) ? id : std::string("-")};
  g_queue.push_back(request);
  startNext();
}

gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & G_IO_IN) {
    for (;;) {
      gchar* line = nullptr;
      gsize length = 0, end = 0;
      const GIOStatus status = g_io_channel_read_line(channel, &line, &length, &end, nullptr);
      if (status == G_IO_STATUS_NORMAL) {
        handleLine(std::string(line, end));
        g_free(line);
        continue;
      }
      g_free(line);
      if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
      break;  // end of input or an error
    }
  } else if (!(condition & (G_IO_HUP | G_IO_ERR))) {
    return G_SOURCE_CONTINUE;
  }
  g_inputEnded = true;
  startNext();
  return G_SOURCE_REMOVE;
}

// Asked to stop: between two steps of the loop, so no tile is left half written in the cache.
gboolean onTerminate(gpointer) {
  std::exit(0);
  return G_SOURCE_REMOVE;
}

bool parseOptions(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--cache") {
      g_options.cacheRoot = value;
    } else if (name == "--source") {
      g_options.source = value;
    } else if (name == "--wait-ms") {
      g_options.waitMs = std::atoi(value.c_str());
    } else if (name == "--stall-ms") {
      g_options.stallMs = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !g_options.cacheRoot.empty() && g_options.waitMs > 0 && g_options.stallMs > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!parseOptions(argc, argv)) {
    std::fputs("usage: chengfan-map --cache DIR [--source URI] [--wait-ms N] [--stall-ms M]\n", stderr);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    reply("unavailable");
    return 3;
  }
  // One tile folder per source, so two sources never mix their tiles.
  const std::string sourceKey = g_options.source.empty() ? "openstreetmap" : g_options.source;
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, sourceKey.c_str(), -1);
  g_tileFolder = g_options.cacheRoot + "/tiles-" + std::string(digest).substr(0, 16);
  g_free(digest);
  g_renderFolder = g_options.cacheRoot + "/renders";
  if (g_mkdir_with_parents(g_tileFolder.c_str(), 0700) != 0 || g_mkdir_with_parents(g_renderFolder.c_str(), 0700) != 0) {
    reply("unavailable");
    return 4;
  }

  g_unix_signal_add(SIGTERM, onTerminate, nullptr);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_channel_set_encoding(input, nullptr, nullptr);
  g_io_channel_set_flags(input, G_IO_FLAG_NONBLOCK, nullptr);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
  reply("ready");
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
