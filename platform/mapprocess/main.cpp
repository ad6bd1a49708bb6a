// The map process: renders a region of map tiles into a PNG for the application's map view.
//
//   chengfan-map --cache DIR [--source URI] [--wait-ms N]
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
// The tiles come from URI (#X, #Y and #Z are replaced; default: the library's standard OpenStreetMap
// source) into the tile library's cache under DIR, one folder per source, which the library draws
// from. A render waits for the downloads at most N milliseconds. It stops at end of input or on
// SIGTERM.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <osm-gps-map.h>

namespace {

constexpr int kTileSize = 256;
constexpr int kMaxSide = 4096;
constexpr int kMaxZoom = 20;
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

// A whole number or a decimal with a point, whatever the locale (GTK sets the user's, where the
// point may be a comma).
bool parseNumber(const std::string& word, double& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  out = g_ascii_strtod(word.c_str(), &end);
  return end == word.c_str() + word.size() && std::isfinite(out);
}

bool parseInteger(const std::string& word, int& out) {
  double value = 0;
  if (!parseNumber(word, value) || value != std::floor(value) || std::fabs(value) > 1e6) return false;
  out = static_cast<int>(value);
  return true;
}

bool parseRequest(const std::string& line, Request& out, std::string& idOut) {
  gchar** words = g_strsplit(line.c_str(), " ", -1);
  std::vector<std::string> parts;
  for (gchar** word = words; *word; ++word) {
    if (**word) parts.emplace_back(*word);
  }
  g_strfreev(words);
  if (parts.size() >= 2) idOut = parts[1];
  Request request{idOut, true};
  if (parts.size() != 7 || parts[0] != "render" || !validId(idOut)) return false;
  if (!parseInteger(parts[2], request.width) || !parseInteger(parts[3], request.height) ||
      !parseInteger(parts[4], request.zoom) || !parseNumber(parts[5], request.latitude) ||
      !parseNumber(parts[6], request.longitude)) {
    return false;
  }
  if (request.width < 1 || request.height < 1 || request.width > kMaxSide || request.height > kMaxSide) return false;
  if (request.zoom < 0 || request.zoom > kMaxZoom) return false;
  if (std::fabs(request.latitude) > kMaxLatitude || std::fabs(request.longitude) > 180) return false;
  out = request;
  return true;
}

// The tiles a picture of `width` × `height` pixels from world pixel (mapX, mapY) covers, wrapped
// round the date line; rows beyond the poles have none.
struct TileRange {
  int zoom = 0;
  long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

TileRange tilesOf(int zoom, int mapX, int mapY, int width, int height) {
  const long world = 1L << zoom;
  TileRange range{zoom, static_cast<long>(std::floor(double(mapX) / kTileSize)),
                  static_cast<long>(std::floor(double(mapX + width - 1) / kTileSize)),
                  std::max(0L, static_cast<long>(std::floor(double(mapY) / kTileSize))),
                  std::min(world - 1, static_cast<long>(std::floor(double(mapY + height - 1) / kTileSize)))};
  return range;
}

long wrapColumn(long x, int zoom) {
  const long world = 1L << zoom;
  return ((x % world) + world) % world;
}

// Where the tile library looks for a tile in its cache.
std::string tilePath(int zoom, long x, long y) {
  return g_tileFolder + "/" + std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
}

std::string tileAddress(int zoom, long x, long y) {
  std::string address = g_options.source;
  const std::pair<const char*, long> fields[] = {{"#X", x}, {"#Y", y}, {"#Z", zoom}};
  for (const auto& [name, value] : fields) {
    for (auto at = address.find(name); at != std::string::npos; at = address.find(name, at)) {
      address.replace(at, 2, std::to_string(value));
    }
  }
  return address;
}

// One render: the missing tiles of the region are fetched into the tile library's cache, then an
// offscreen window holding a map of the asked size draws them into an image.
struct Render {
  Request request;
  unsigned generation = 0;
  GtkWidget* map = nullptr;
  guint deadline = 0;
  guint settle = 0;
  int fetching = 0;
  int mapX = 0;
  int mapY = 0;
  bool finished = false;
  std::string failure;  // why no picture can be made, when known before the drawing
};

// The tiles are fetched here rather than by the tile library: its session verifies no server
// certificate, and a download of it that cannot connect never ends.
SoupSession* g_session = nullptr;
Render* g_active = nullptr;
unsigned g_generation = 0;

void startNext();

void finish(Render* render) {
  if (render->finished) return;
  render->finished = true;
  g_active = nullptr;
  if (render->deadline) g_source_remove(render->deadline);
  if (render->settle) g_source_remove(render->settle);
  // Downloads still under way (the wait ran out) end now; their tiles are not drawn.
  soup_session_abort(g_session);
  const Request& r = render->request;
  OsmGpsMap* map = OSM_GPS_MAP(render->map);
  GtkAllocation allocation;
  gtk_widget_get_allocation(render->map, &allocation);
  // The wait may run out before the map had its size: no picture of the region to give then.
  if (render->failure.empty() && (allocation.width != r.width || allocation.height != r.height)) render->failure = "size";
  if (!render->failure.empty()) {
    reply("failed " + r.id + " " + render->failure);
    delete render;
    g_busy = false;
    startNext();
    return;
  }
  const TileRange range = tilesOf(r.zoom, render->mapX, render->mapY, r.width, r.height);
  int needed = 0, found = 0;
  for (long y = range.y0; y <= range.y1; ++y) {
    for (long x = range.x0; x <= range.x1; ++x) {
      ++needed;
      if (g_file_test(tilePath(r.zoom, wrapColumn(x, r.zoom), y).c_str(), G_FILE_TEST_EXISTS)) ++found;
    }
  }

  if (found == 0) {
    reply("none " + r.id + " " + std::to_string(needed));
  } else {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.width, r.height);
    cairo_t* cr = cairo_create(surface);
    // The library draws no tile across the date line, so each copy of the world the picture
    // reaches into is drawn from a map centred 360° further, clipped to its part.
    const long world = static_cast<long>(kTileSize) << r.zoom;
    const long first = static_cast<long>(std::floor(double(render->mapX) / world));
    const long last = static_cast<long>(std::floor(double(render->mapX + r.width - 1) / world));
    for (long copy = first; copy <= last; ++copy) {
      osm_gps_map_set_center(map, static_cast<float>(r.latitude), static_cast<float>(r.longitude - 360.0 * copy));
      // Draws every tile the cache now holds.
      osm_gps_map_map_redraw(map);
      int copyX = 0;
      g_object_get(map, "map-x", &copyX, nullptr);
      const double shift = double(copyX) + double(copy) * world - render->mapX;
      cairo_save(cr);
      const double from = std::max(0.0, double(copy * world - render->mapX));
      const double to = std::min(double(r.width), double((copy + 1) * world - render->mapX));
      cairo_rectangle(cr, from, 0, to - from, r.height);
      cairo_clip(cr);
      cairo_translate(cr, shift, 0);
      gtk_widget_draw(render->map, cr);
      cairo_restore(cr);
    }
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
      reply("done " + r.id + " " + std::to_string(found) + " " + std::to_string(needed) + " " +
            std::to_string(render->mapX) + " " + std::to_string(render->mapY));
    }
  }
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

// A fetched tile is kept only when it is a picture, written aside and renamed so the cache never
// holds half a tile.
void keepTile(SoupMessage* message, const std::string& path) {
  if (!SOUP_STATUS_IS_SUCCESSFUL(message->status_code) || message->response_body->length == 0) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const auto* bytes = reinterpret_cast<const guchar*>(message->response_body->data);
  const bool picture = gdk_pixbuf_loader_write(loader, bytes, message->response_body->length, nullptr) &&
                       gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader);
  if (!picture) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!picture) return;
  gchar* folder = g_path_get_dirname(path.c_str());
  const bool made = g_mkdir_with_parents(folder, 0700) == 0;
  g_free(folder);
  if (!made) return;
  const std::string partial = path + ".part";
  if (g_file_set_contents(partial.c_str(), message->response_body->data, message->response_body->length, nullptr)) {
    if (g_rename(partial.c_str(), path.c_str()) != 0) g_unlink(partial.c_str());
  }
}

struct Fetch {
  unsigned generation;
  std::string path;
};

void onFetched(SoupSession*, SoupMessage* message, gpointer data) {
  std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
  Render* render = g_active;
  if (!render || render->generation != fetch->generation) return;  // aborted with an earlier render
  keepTile(message, fetch->path);
  if (--render->fetching == 0) finish(render);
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
  osm_gps_map_set_center_and_zoom(map, static_cast<float>(render->request.latitude),
                                  static_cast<float>(render->request.longitude), render->request.zoom);
  int zoom = -1;
  g_object_get(map, "map-x", &render->mapX, "map-y", &render->mapY, "zoom", &zoom, nullptr);
  if (zoom != render->request.zoom) {
    // Drawn at another level, the picture would not lie where the application puts it.
    render->failure = "zoom";
    finish(render);
    return G_SOURCE_REMOVE;
  }

  // Fetches what the cache lacks; the picture is drawn when the last one is in.
  const Request& r = render->request;
  const TileRange range = tilesOf(r.zoom, render->mapX, render->mapY, r.width, r.height);
  for (long y = range.y0; y <= range.y1; ++y) {
    for (long x = range.x0; x <= range.x1; ++x) {
      const long column = wrapColumn(x, r.zoom);
      std::string path = tilePath(r.zoom, column, y);
      if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
      SoupMessage* message = soup_message_new(SOUP_METHOD_GET, tileAddress(r.zoom, column, y).c_str());
      if (!message) continue;  // not an address
      ++render->fetching;
      soup_session_queue_message(g_session, message, onFetched, new Fetch{render->generation, std::move(path)});
    }
  }
  if (render->fetching == 0) finish(render);
  return G_SOURCE_REMOVE;
}

// One map for every render, sized to each: the library leaves redraws queued on a map it has
// destroyed, which then crash.
GtkWidget* g_window = nullptr;
GtkWidget* g_map = nullptr;

void makeMap() {
  g_window = gtk_offscreen_window_new();
  // A source number outside the library's list keeps the address, picture format and zoom limits
  // given here (its null source draws no tiles; a listed one imposes its own limits, 1 to 19 for
  // OpenStreetMap, which would move a request of another level). With downloads off it only draws
  // what the cache holds.
  g_map = GTK_WIDGET(g_object_new(OSM_TYPE_GPS_MAP, "map-source", OSM_GPS_MAP_SOURCE_LAST + 1, "repo-uri",
                                  g_options.source.c_str(), "image-format", "png", "min-zoom", 0, "max-zoom", kMaxZoom,
                                  "tile-cache", g_tileFolder.c_str(), "auto-download", FALSE, nullptr));
  gtk_container_add(GTK_CONTAINER(g_window), g_map);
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
  render->generation = ++g_generation;
  g_active = render;
  g_busy = true;
  render->map = g_map;
  gtk_widget_set_size_request(g_map, render->request.width, render->request.height);
  gtk_window_resize(GTK_WINDOW(g_window), render->request.width, render->request.height);
  gtk_widget_show_all(g_window);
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
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !g_options.cacheRoot.empty() && g_options.waitMs > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!parseOptions(argc, argv)) {
    std::fputs("usage: chengfan-map --cache DIR [--source URI] [--wait-ms N]\n", stderr);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    reply("unavailable");
    return 3;
  }
  if (g_options.source.empty()) g_options.source = osm_gps_map_source_get_repo_uri(OSM_GPS_MAP_SOURCE_OPENSTREETMAP);
  // One tile folder per source, so two sources never mix their tiles.
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, g_options.source.c_str(), -1);
  g_tileFolder = g_options.cacheRoot + "/tiles-" + std::string(digest).substr(0, 16);
  g_free(digest);
  g_renderFolder = g_options.cacheRoot + "/renders";
  if (g_mkdir_with_parents(g_tileFolder.c_str(), 0700) != 0 || g_mkdir_with_parents(g_renderFolder.c_str(), 0700) != 0) {
    reply("unavailable");
    return 4;
  }

  // A plain session verifies server certificates against the system's; the tile servers' usage rules
  // ask to be told who fetches.
  g_session = soup_session_new_with_options(SOUP_SESSION_USER_AGENT, kUserAgent, SOUP_SESSION_TIMEOUT, 15, nullptr);
  makeMap();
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
