// The process entry: the sandbox, the desktop window, the application's delegate and its start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <ctime>

#include <nlohmann/json.hpp>

#include "app/shell/AppDelegate.h"
#include "app/shell/SYAppStart.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "platform/host/DesktopWindow.h"
#include "platform/mapkit/MKTileRenderer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/webkit/WebEngine.h"

namespace {
const char kUsage[] =
    "usage: chengfan [--home DIR] [--screen 320x568|375x667|375x812|414x896] [--open-url URL] [--push-payload FILE]\n"
    "                [--shortcut first|second] [--universal-link URL]\n";

std::optional<UIScreenModel> screenNamed(const std::string& name) {
  if (name == "320x568") return UIScreenModel::Phone320x568;
  if (name == "375x667") return UIScreenModel::Phone375x667;
  if (name == "375x812") return UIScreenModel::Phone375x812;
  if (name == "414x896") return UIScreenModel::Phone414x896;
  return std::nullopt;
}

// For the start-up benchmark: CHENGFAN_FIRST_FRAME_FD names an open descriptor that gets "picture <ns>"
// when the first picture of the screen (the launch picture) is painted and "screen <ns>" when the first
// one with the first screen is, on the monotonic clock, then is closed. Unset in ordinary runs.
class FirstFrameReport {
 public:
  FirstFrameReport() {
    const char* given = std::getenv("CHENGFAN_FIRST_FRAME_FD");
    if (!given) return;
    char* end = nullptr;
    const long fd = std::strtol(given, &end, 10);
    ::unsetenv("CHENGFAN_FIRST_FRAME_FD");
    if (end == given || *end != '\0' || fd < 0 || ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return;
    fd_ = static_cast<int>(fd);
  }
  ~FirstFrameReport() {
    if (fd_ >= 0) ::close(fd_);
  }
  FirstFrameReport(const FirstFrameReport&) = delete;
  FirstFrameReport& operator=(const FirstFrameReport&) = delete;

  // The next picture painted after now is reported as `what`; the descriptor closes after `last`.
  void atNextPaint(DesktopWindow& window, const char* what, bool last) {
    if (fd_ < 0) return;
    window.afterNextFramePainted([this, what, last] {
      if (fd_ < 0) return;
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      char line[64];
      const int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      if (::write(fd_, line, static_cast<std::size_t>(n)) < 0 || last) {
        ::close(fd_);
        fd_ = -1;
      }
    });
  }

 private:
  int fd_ = -1;
};

struct Arguments {
  DesktopWindow::Options window;
  std::string openURL;
  std::optional<Value> pushPayload;
  std::string shortcut;
  std::string universalLink;
};

// The exit code when the process should stop here (help asked for, or a command line that cannot be
// used, after saying why); nothing to go on.
std::optional<int> parse(int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    auto value = [&]() -> std::optional<std::string> {
      if (eq != std::string::npos) return arg.substr(eq + 1);
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (name != "--home" && name != "--screen" && name != "--open-url" && name != "--push-payload" &&
        name != "--shortcut" && name != "--universal-link") {
      std::fprintf(stderr, "chengfan: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
    const auto given = value();
    if (!given) {
      std::fprintf(stderr, "chengfan: %s needs a value\n%s", name.c_str(), kUsage);
      return 2;
    }
    if (name == "--screen") {
      auto model = screenNamed(*given);
      if (!model) {
        std::fprintf(stderr, "chengfan: no screen %s\n%s", given->c_str(), kUsage);
        return 2;
      }
      out.window.screen = *model;
    } else if (name == "--open-url") {
      out.openURL = *given;
    } else if (name == "--shortcut") {
      out.shortcut = *given;
    } else if (name == "--universal-link") {
      out.universalLink = *given;
    } else if (name == "--push-payload") {
      std::ifstream in(*given);
      std::stringstream text;
      text << in.rdbuf();
      auto payload = in ? Values::parseJSON(text.str()) : std::nullopt;
      if (!payload || !payload->is_object()) {
        std::fprintf(stderr, "chengfan: %s is not a readable JSON object\n", given->c_str());
        return 2;
      }
      out.pushPayload = std::move(payload);
    }
  }
  return std::nullopt;
}
}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (auto exitCode = parse(argc, argv, arguments)) return *exitCode;
  Sandbox::configureFromArguments(argc, argv);
  // The launch pictures are decoded while GTK and the web engine start.
  UIScreen::mainScreen().setModel(arguments.window.screen);
  SYAppStart::prepare();
  if (!DesktopWindow::displayAvailable()) {
    std::fputs("chengfan: no display to open the window on. Set DISPLAY, or start it on a virtual one:\n"
               "  xvfb-run -a scripts/run\n",
               stderr);
    return 1;
  }
  FirstFrameReport firstFrame;
  DesktopWindow window(arguments.window);
  // Map tiles on a real screen: from CHENGFAN_MAP_TILES (a tile address with #X, #Y and #Z, or "none"
  // for the placeholder map), else the standard OpenStreetMap source.
  MKTileRenderer::Settings maps;
  const char* tiles = std::getenv("CHENGFAN_MAP_TILES");
  maps.enabled = !(tiles && std::string(tiles) == "none");
  if (tiles && maps.enabled) maps.source = tiles;
  MKTileRenderer::shared().configure(maps);
  UIApplication& application = UIApplication::sharedApplication();
  application.setDelegate(AppDelegate::create());
  // How the process was started, as the phone hands it to the launch.
  Value launchOptions = Value::object();
  if (!arguments.openURL.empty()) launchOptions[UIApplicationLaunchOptionsURLKey] = arguments.openURL;
  if (arguments.pushPayload) launchOptions[UIApplicationLaunchOptionsRemoteNotificationKey] = *arguments.pushPayload;
  if (!arguments.shortcut.empty()) launchOptions[UIApplicationLaunchOptionsShortcutItemKey] = {{"type", arguments.shortcut}};
  if (!arguments.universalLink.empty()) {
    launchOptions[UIApplicationLaunchOptionsUserActivityDictionaryKey] = {
        {UIApplicationLaunchOptionsUserActivityTypeKey, NSUserActivityTypeBrowsingWeb},
        {"webpageURL", arguments.universalLink}};
  }
  // The window is on screen first, so the launch picture is drawn during the launch's pause.
  window.show();
  firstFrame.atNextPaint(window, "picture", false);
  // The light apps' web process starts once the launch picture is up, during the launch's pause, not
  // at the first tap on an app.
  window.afterNextFramePainted([] { WebEngine::prewarm(); });
  // Settings written by the launch and by whatever runs before its first screen is painted are
  // written together once that screen is up (or a moment later at most, should it not be painted).
  using HeldBack = std::unique_ptr<NSUserDefaults::Batch>;
  auto settingsHeldBack = std::make_shared<HeldBack>(std::make_unique<NSUserDefaults::Batch>());
  const bool launched = application.launchWithOptions(launchOptions);
  window.afterNextFramePainted([settingsHeldBack] { settingsHeldBack->reset(); });
  RunLoop::schedule(Clock::current().now() + Clock::seconds(2),
                    [settingsHeldBack] { settingsHeldBack->reset(); });
  firstFrame.atNextPaint(window, "screen", true);
  // Replies that come between the launch's end and its first screen's paint (the launch's own
  // requests, the first screen's refreshes) only update that screen: they are handled once it is up.
  using RepliesHeldBack = std::unique_ptr<NSURLSession::HoldReplies>;
  auto repliesHeldBack = std::make_shared<RepliesHeldBack>(std::make_unique<NSURLSession::HoldReplies>());
  window.afterNextFramePainted([repliesHeldBack] { repliesHeldBack->reset(); });
  RunLoop::schedule(Clock::current().now() + Clock::seconds(2), [repliesHeldBack] { repliesHeldBack->reset(); });
  // As on the phone, an address the application was started with is also opened once it has launched.
  if (launched && !arguments.openURL.empty()) application.openURLFromApplication(arguments.openURL, "");
  window.run();
  return 0;
}
