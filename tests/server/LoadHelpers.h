#pragma once

// What the tests of the server under load share: a plain request that shows it still serves, a
// signed object PUT, and a wait until it has read everything sent to it.
#include <cstdio>
#include <memory>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "server/Wire.h"
#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/server/SignedPut.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace load_helpers {

constexpr long kMiB = 1024;  // in the KiB that /proc counts in

inline bool stillServing(int port, const std::string& source = "") {
  const ServerClient client(port);
  RawConnection connection(port, source);
  const std::string body = client.cipherText({{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}});
  if (!connection.send("POST /api/bmr/check-phone?access_token=" + client.token() +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                       body)) {
    return false;
  }
  const auto answer = connection.readAnswer();
  return answer.status == 200 && answer.body.find("\"code\":1") != std::string::npos;
}

using ::signedPut;

// Strangers' uploads of 16 MiB held open: from `addresses` addresses ("<prefix>1" on), `each`
// connections an address, each having sent `part` bytes of its body.
inline std::vector<std::unique_ptr<RawConnection>> heldUploads(int port, const std::string& prefix, int addresses,
                                                               int each, std::size_t part) {
  std::vector<std::unique_ptr<RawConnection>> held;
  const std::string bytes(part, 'A');
  for (int address = 1; address <= addresses; ++address) {
    for (int i = 0; i < each; ++i) {
      held.push_back(std::make_unique<RawConnection>(port, prefix + std::to_string(address)));
      held.back()->send(signedPut("cfn-test", "held/" + std::to_string(held.size()), 16 << 20) + "\r\n" + bytes);
    }
  }
  return held;
}

// Waits until the server has taken what it will take: none of its port's connections has bytes in
// the kernel's queue or waits in CLOSE_WAIT, or what is left there has not moved for a long run of
// looks (bytes a full bound keeps the server from reading: under a loaded machine the order in which
// bodies arrive decides which connections those are). Then what it holds can be read from it; false
// when neither came.
inline bool serverTookEverything(int port) {
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  constexpr int kStillLooks = 40000;
  std::string before;
  int still = 0;
  for (int round = 0; round < 200000; ++round) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    std::string waiting;  // the port's connections with something left, as the kernel lists them
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      // The server's side of a connection: its local port is the server's.
      if (local.substr(local.find(':') + 1) != portHex) continue;
      if (queues.substr(queues.find(':') + 1) != "00000000" || state == "08") waiting += remote + state + queues + ";";
    }
    if (waiting.empty()) return true;
    still = waiting == before ? still + 1 : 0;
    if (still >= kStillLooks) return true;
    before = std::move(waiting);
    std::this_thread::yield();
  }
  return false;
}

}  // namespace load_helpers
