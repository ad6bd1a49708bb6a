#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services/im/IMClient.h"
#include "server/ImAdmin.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/prosody/ProsodyServer.h"

// What several of the kit's tests share.
namespace kit_test {

// An environment variable of a child process of the test, "" when unset.
inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shared Prosody's rooms and accounts, made as the local app server makes them.
inline cfserver::ImAdmin& roomAdmin() {
  static cfserver::ImAdmin* admin = [] {
    ProsodyServer& s = ProsodyServer::shared();
    cfserver::ImServerSettings settings;
    settings.port = s.c2sPort();
    settings.domain = s.domain();
    settings.adminJid = s.adminJid();
    settings.adminPassword = s.adminPassword();
    return new cfserver::ImAdmin(settings);
  }();
  return *admin;
}

// How long the kit waits for a one-to-one message's receipt before it asks the server whether it
// took the message (a receiver away never answers).
constexpr double kReceiptWait = 0.5;

// The kit's timers run on the manual clock: a client that lost its connection tries the server again
// only once the clock passes its delay. Moves the clock, each time a client waits to try again, by
// the shortest delay left, until `done`.
inline bool reconnectUntil(AppSandbox& sandbox, const std::vector<IMClient*>& clients,
                           const std::function<bool()>& done, double deadline = 90) {
  const auto shortestDelay = [&] {
    std::optional<double> shortest;
    for (IMClient* client : clients) {
      if (auto delay = client->reconnectDelayForTesting()) shortest = std::min(shortest.value_or(*delay), *delay);
    }
    return shortest;
  };
  for (int moves = 0; moves < 30; ++moves) {
    if (!sandbox.runUntil([&] { return done() || shortestDelay(); }, deadline)) return false;
    if (done()) return true;
    if (const auto delay = shortestDelay()) sandbox.advance(*delay);
  }
  return done();
}

}  // namespace kit_test
