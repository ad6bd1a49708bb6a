// The application's start as a user sees it: the real process started, timed from just before its
// spawn to the first painted picture of its first screen, less the launch's designed 1.0 s hold with
// the launch picture up. Three kinds of start: a new user's (an empty home, the guide pages), a
// signed-out user's home that has run before (the sign-in screen), and a signed-in user's (the tab bar,
// signed in on the real local app server). The floor, spawned in turns with each kind's runs: a bare
// GTK window with a web-engine context painting its first frame. Each round times every kind once and
// the floor right before or after it; a kind's ratio is the median of its rounds' ratios, so a load that
// comes and goes on the machine weighs on both sides of a ratio alike. Needs a display:
//   scripts/xvfb-test build/default/bench/startup/chengfan_startup_bench [--rounds N] [--only KIND] [--log
//   FILE] [--verbose 1]
// (KIND: "first start", "signed out" or "signed in"; the processes' output goes to FILE, else is dropped;
// --verbose 1 prints every run; --app times another build of the application, such as an earlier one.)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/UtilityKeys.h"
#include "app/core/VTDefineUDID.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "bench/RunFolder.h"
#include "bench/WallTime.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/localserver/LocalAppServer.h"

extern char** environ;

namespace {

constexpr double kHoldMs = 1000;  // the launch's pause with the launch picture up
constexpr double kGoal = 1.2;

long long monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The value a `q` share of the way through the sorted values (nearest rank).
double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

struct Times {
  double pictureMs = -1;  // to the launch picture (the application only)
  double screenMs = -1;   // to the first screen
};

// Spawns `program` in a process group of its own, reads its report lines until "screen", then kills
// the group (the web engine's processes with it). Empty when it never reported.
std::optional<Times> timeStart(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv,
                               const std::string& log) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
  ::fcntl(report[1], F_SETFD, 0);  // the child keeps the write end
  std::vector<std::string> env = {"CHENGFAN_FIRST_FRAME_FD=" + std::to_string(report[1])};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "CHENGFAN_FIRST_FRAME_FD=", 24) != 0) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  std::vector<char*> argv;
  std::vector<std::string> args = arguments;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  const long long start = monotonicNs();
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(report[1]);
  if (failed != 0) {
    ::close(report[0]);
    return std::nullopt;
  }

  Times times;
  std::string pending;
  bool screen = false;
  while (!screen) {
    pollfd waiting{report[0], POLLIN, 0};
    if (::poll(&waiting, 1, 60000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const double ms = (std::stoll(line.substr(space + 1)) - start) / 1e6;
      if (line.compare(0, space, "picture") == 0) times.pictureMs = ms;
      if (line.compare(0, space, "screen") == 0) times.screenMs = ms, screen = true;
    }
  }
  ::close(report[0]);
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!screen) return std::nullopt;
  return times;
}

struct Kind {
  std::string name;
  std::string home;  // empty: a new empty home for every run
  std::vector<double> app, picture, floor;
  std::vector<double> ratios;  // each round's application run over the floor run beside it
};

// Writes into a home's stored settings as the application would read them at its next start.
template <class Write>
void editHome(const std::string& home, Write write) {
  Sandbox::setHome(home);
  NSUserDefaults::resetStandardUserDefaults();
  write(NSUserDefaults::standardUserDefaults());
  NSUserDefaults::standardUserDefaults().synchronize();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  std::string only;
  std::string log = "/dev/null";
  bool verbose = false;
  std::string app = CHENGFAN_APP_BINARY;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
    if (option == "--only") only = argv[++i];
    if (option == "--log") log = argv[++i];
    if (option == "--verbose") verbose = std::atoi(argv[++i]) != 0;
    if (option == "--app") app = argv[++i];
  }
  if (!std::getenv("DISPLAY")) {
    std::fputs("chengfan_startup_bench: needs a display; run it under scripts/xvfb-test\n", stderr);
    return 1;
  }
  const std::string folder = runFolder("chengfan-startup-bench");
  const std::string deployment = folder + "/client-deployment.json";
  LocalAppServer server(LocalAppServer::Config{.extraArguments = {"--write-client-deployment", deployment}});
  const std::vector<std::string> appEnv = {"CHENGFAN_DEPLOYMENT=" + deployment, "CHENGFAN_MAP_TILES=none"};
  auto runApp = [&](const std::string& home) {
    return timeStart({app, "--home", home, "--screen", "375x812"}, appEnv, log);
  };

  std::vector<Kind> kinds = {{"first start", ""}, {"signed out", folder + "/signed-out"}, {"signed in", folder + "/signed-in"}};
  // Both programs started once untimed, so neither side's first timed run reads its files from disk.
  if (!timeStart({CHENGFAN_BARE_WINDOW_BINARY}, {}, log)) {
    std::fputs("chengfan_startup_bench: the bare window did not paint\n", stderr);
    return 1;
  }
  // Homes that have run before: one start each (not timed), then what the user did since.
  for (auto& kind : kinds) {
    if (kind.home.empty()) continue;
    std::filesystem::create_directories(kind.home);
    if (!runApp(kind.home)) {
      std::fprintf(stderr, "chengfan_startup_bench: the application did not draw its first screen; see %s\n", log.c_str());
      return 1;
    }
  }
  editHome(kinds[1].home, [](NSUserDefaults& defaults) { defaults.setBool(true, "V2"); });
  editHome(kinds[2].home, [&](NSUserDefaults& defaults) {
    defaults.setBool(true, "V2");
    defaults.setString(LocalAppServer::kDemoUserId, kUserDefaultsBmrUserId);
    // Signed in from this home's own device: another device's session would be ended at the first
    // request ("device removed"), and the start timed would be a sign-out.
    // (The first run may have ended before its launch settings were written: the keychain keeps it.)
    std::string device = defaults.stringForKey(kCacheDeviceId);
    if (device.empty()) device = VTDefineUDID::UDID_ios7();
    defaults.setString(device, kCacheDeviceId);
    const auto user = server.signInDevice(LocalAppServer::kDemoUserId, device);
    VTSessionManager::sharedInstance().setLoginUserInfo(user);
    VTSessionManager::sharedInstance().setLogined(true);
  });

  if (!only.empty()) {
    std::erase_if(kinds, [&](const Kind& kind) { return kind.name != only; });
    if (kinds.empty()) {
      std::fprintf(stderr, "chengfan_startup_bench: no start kind %s\n", only.c_str());
      return 2;
    }
  }
  std::mt19937 random(std::random_device{}());
  int fresh = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Kind*> order;
    for (auto& kind : kinds) order.push_back(&kind);
    std::shuffle(order.begin(), order.end(), random);
    for (Kind* kind : order) {
      const bool floorFirst = random() % 2 == 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == floorFirst) {
          auto floor = timeStart({CHENGFAN_BARE_WINDOW_BINARY}, {}, log);
          if (!floor) {
            std::fputs("chengfan_startup_bench: the bare window did not paint\n", stderr);
            return 1;
          }
          kind->floor.push_back(floor->screenMs);
          if (verbose) std::printf("%s: bare window %.0f ms\n", kind->name.c_str(), floor->screenMs);
        } else {
          std::string home = kind->home;
          if (home.empty()) {
            home = folder + "/new-" + std::to_string(fresh++);
            std::filesystem::create_directories(home);
          }
          auto started = runApp(home);
          if (!started) {
            std::fprintf(stderr, "chengfan_startup_bench: %s: no first screen; see %s\n", kind->name.c_str(), log.c_str());
            return 1;
          }
          kind->app.push_back(started->screenMs - kHoldMs);
          kind->picture.push_back(started->pictureMs);
          if (verbose) {
            std::printf("%s: launch picture %.0f ms, first screen %.0f ms\n", kind->name.c_str(),
                        started->pictureMs, started->screenMs);
          }
        }
      }
      kind->ratios.push_back(kind->app.back() / std::max(0.001, kind->floor.back()));
    }
  }
  for (const Kind& kind : kinds) {
    std::printf("%s: launch picture painted at %.0f ms (median)\n", kind.name.c_str(), WallTime::median(kind.picture));
    const double ratio = WallTime::median(kind.ratios);
    std::printf("start-up to the first screen less the 1.0 s hold, %s (median of %zu): %.2f ms, bare window %.2f ms, "
                "ratio (median of the rounds' ratios) %.3f, middle half %.2f-%.2f  goal <= %.2f: %s\n",
                kind.name.c_str(), kind.app.size(), WallTime::median(kind.app), WallTime::median(kind.floor), ratio,
                quantile(kind.ratios, 0.25), quantile(kind.ratios, 0.75), kGoal,
                ratio <= kGoal ? "met" : "MISSED");
  }
  return 0;
}
