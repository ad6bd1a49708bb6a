#include "platform/mapkit/MKTileRenderer.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <gio/gio.h>

#include "ChengfanMapProcess.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIImage.h"

struct MKTileRenderer::Child {
  GSubprocess* process = nullptr;
  GDataInputStream* output = nullptr;
  GCancellable* cancellable = nullptr;
  bool unavailable = false;
  // Killed outright when it hangs; otherwise asked to stop, which it does between two steps of its
  // loop, never in the middle of writing a tile into the cache.
  bool hung = false;

  ~Child() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (output) g_object_unref(output);
    if (process) {
      if (!hung) {
        g_subprocess_send_signal(process, SIGTERM);
        // It is gone (reaped: no identifier) within moments, and then writes nothing more into the
        // cache folder, which may go next (a test's home).
        for (int i = 0; i < 1000 && g_subprocess_get_identifier(process); ++i) g_usleep(1000);
      }
      if (g_subprocess_get_identifier(process)) g_subprocess_force_exit(process);
      g_object_unref(process);
    }
  }
};

namespace {

void readLine(const std::shared_ptr<MKTileRenderer::Child>& child);

void onLine(GObject* source, GAsyncResult* result, gpointer data) {
  // Held weakly: a pending read must not keep a stopped process's handle (and so the process) alive.
  std::unique_ptr<std::weak_ptr<MKTileRenderer::Child>> holder(static_cast<std::weak_ptr<MKTileRenderer::Child>*>(data));
  GError* error = nullptr;
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
  if (error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return;  // stopped on purpose; nobody waits on this child
  }
  if (auto child = holder->lock()) {
    MKTileRenderer::shared().childSaid(child, line ? std::optional<std::string>(std::string(line, length)) : std::nullopt);
  }
  g_free(line);
}

void readLine(const std::shared_ptr<MKTileRenderer::Child>& child) {
  g_data_input_stream_read_line_async(child->output, G_PRIORITY_DEFAULT, child->cancellable, onLine,
                                      new std::weak_ptr<MKTileRenderer::Child>(child));
}

bool isExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

}  // namespace

MKTileRenderer& MKTileRenderer::shared() {
  // Never destroyed: views may ask during static destruction. The process is stopped at exit.
  static MKTileRenderer* renderer = [] {
    auto* made = new MKTileRenderer();
    // Only the process is stopped: the views waiting on it may be gone by then.
    std::atexit([] { MKTileRenderer::shared().child_.reset(); });
    return made;
  }();
  return *renderer;
}

std::string MKTileRenderer::defaultExecutable() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    const std::string beside = path.substr(0, slash + 1) + "chengfan-map";
    if (isExecutable(beside)) return beside;
  }
  return CHENGFAN_MAP_PROCESS;
}

void MKTileRenderer::configure(Settings settings) {
  stop();
  settings_ = std::move(settings);
  unusable_ = false;
  starts_ = 0;
}

std::string MKTileRenderer::cacheFolder() const {
  return settings_.cacheFolder.empty() ? Sandbox::caches() + "/MapTiles" : settings_.cacheFolder;
}

void MKTileRenderer::render(const void* owner, const MKTileRequest& request, Completion completion) {
  if (!isEnabled()) {
    if (completion) RunLoop::post([completion] { completion(std::nullopt); });
    return;
  }
  cancel(owner);
  Pending pending{owner, std::to_string(getpid()) + "-" + std::to_string(++nextId_), request, std::move(completion)};
  queue_.push_back(std::move(pending));
  pump();
}

void MKTileRenderer::cancel(const void* owner) {
  for (auto it = queue_.begin(); it != queue_.end();) {
    it = it->owner == owner ? queue_.erase(it) : it + 1;
  }
  // A picture already being made still comes; the view takes it if it is still there.
}

std::string MKTileRenderer::processIdentifier() const {
  const char* id = child_ ? g_subprocess_get_identifier(child_->process) : nullptr;
  return id ? id : "";
}

void MKTileRenderer::stop() {
  timeout_.cancel();
  child_.reset();
  if (inFlight_) finishInFlight(std::nullopt, false);
  failAll();
}

bool MKTileRenderer::start() {
  const std::string program = settings_.executable.empty() ? defaultExecutable() : settings_.executable;
  std::vector<std::string> args{program, "--cache", cacheFolder(), "--wait-ms",
                                std::to_string(static_cast<long>(settings_.downloadWaitSeconds * 1000))};
  if (!settings_.source.empty()) {
    args.push_back("--source");
    args.push_back(settings_.source);
  }
  std::vector<const char*> argv;
  for (auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  // A write to a process that just died must fail, not end this one.
  std::signal(SIGPIPE, SIG_IGN);
  const bool verbose = g_getenv("CHENGFAN_MAP_VERBOSE") != nullptr;
  auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                             (verbose ? 0 : G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(), flags, &error);
  ++starts_;
  if (!process) {
    if (verbose) std::fprintf(stderr, "map: cannot start %s: %s\n", program.c_str(), error->message);
    g_error_free(error);
    unusable_ = true;
    return false;
  }
  auto child = std::make_shared<Child>();
  child->process = process;
  child->cancellable = g_cancellable_new();
  child->output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
  child_ = child;
  readLine(child);
  return true;
}

void MKTileRenderer::pump() {
  if (inFlight_ || queue_.empty()) return;
  if (!child_ && !start()) {
    failAll();
    return;
  }
  inFlight_ = std::move(queue_.front());
  queue_.pop_front();
  const std::string id = inFlight_->id;
  timeout_ = RunLoop::schedule(Clock::current().now() + Clock::seconds(settings_.timeoutSeconds), [this, id] { timedOut(id); });
  const MKTileRequest& r = inFlight_->request;
  // Decimals with a point whatever the locale, as the process reads them.
  char latitude[G_ASCII_DTOSTR_BUF_SIZE], longitude[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(latitude, sizeof latitude, "%.9f", r.latitude);
  g_ascii_formatd(longitude, sizeof longitude, "%.9f", r.longitude);
  char line[256];
  std::snprintf(line, sizeof line, "render %s %d %d %d %s %s\n", inFlight_->id.c_str(), r.width, r.height, r.zoom,
                latitude, longitude);
  if (g_getenv("CHENGFAN_MAP_VERBOSE")) std::fprintf(stderr, "map: asks %s", line);
  GOutputStream* input = g_subprocess_get_stdin_pipe(child_->process);
  // A process that died cannot take it; its end, read from its output, answers the request.
  g_output_stream_write_all(input, line, std::strlen(line), nullptr, nullptr, nullptr);
}

void MKTileRenderer::childSaid(const std::shared_ptr<Child>& child, const std::optional<std::string>& line) {
  if (child != child_) return;  // an earlier process's last words
  if (!line) {
    ended(child);
    return;
  }
  readLine(child);
  answered(child, *line);
}

void MKTileRenderer::answered(const std::shared_ptr<Child>& child, const std::string& line) {
  if (g_getenv("CHENGFAN_MAP_VERBOSE")) std::fprintf(stderr, "map: hears %s\n", line.c_str());
  std::istringstream in(line);
  std::string word, id;
  in >> word;
  if (word == "unavailable") {
    child->unavailable = true;
    return;
  }
  if (word == "ready") return;
  in >> id;
  if (!inFlight_ || id != inFlight_->id) {
    // An answer nobody waits for any more: its picture is not kept.
    if (word == "done" && id.find('/') == std::string::npos) unlink((cacheFolder() + "/renders/" + id + ".png").c_str());
    return;
  }
  if (word == "done") {
    MKTilePicture picture;
    long originX = 0, originY = 0;
    in >> picture.tilesFound >> picture.tilesNeeded >> originX >> originY;
    const std::string path = cacheFolder() + "/renders/" + id + ".png";
    picture.image = UIImage::imageWithContentsOfFile(path);
    unlink(path.c_str());
    if (!in || !picture.image) {
      finishInFlight(std::nullopt, true);
      return;
    }
    picture.zoom = inFlight_->request.zoom;
    picture.originX = static_cast<double>(originX);
    picture.originY = static_cast<double>(originY);
    finishInFlight(std::move(picture), true);
    return;
  }
  finishInFlight(std::nullopt, true);  // "none" or "failed"
}

void MKTileRenderer::ended(const std::shared_ptr<Child>& child) {
  // No display (or no cache folder): every later start would end the same way.
  if (child->unavailable) unusable_ = true;
  child_.reset();
  if (inFlight_) finishInFlight(std::nullopt, false);
  if (unusable_) {
    failAll();
  } else {
    pump();  // a new process for what waits
  }
}

void MKTileRenderer::timedOut(const std::string& id) {
  if (!inFlight_ || inFlight_->id != id) return;
  if (child_) child_->hung = true;
  child_.reset();
  finishInFlight(std::nullopt, true);
}

void MKTileRenderer::finishInFlight(std::optional<MKTilePicture> picture, bool next) {
  timeout_.cancel();
  Pending done = std::move(*inFlight_);
  inFlight_.reset();
  if (done.completion) done.completion(std::move(picture));
  if (next) pump();
}

void MKTileRenderer::failAll() {
  std::deque<Pending> failed;
  failed.swap(queue_);
  for (auto& pending : failed) {
    if (pending.completion) pending.completion(std::nullopt);
  }
}
