#include <malloc.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "server/Actions.h"
#include "server/AppServer.h"
#include "server/Log.h"
#include "server/Options.h"

namespace {
// The server the stop signals stop: cleared once it has stopped, before it is taken down, since
// more signals may come meanwhile (a second SIGTERM, the parent's end).
std::atomic<cfserver::AppServer*> running{nullptr};

void stopRunning(int) {
  // httplib's stop() only flips flags and shuts a socket, so it may run in a signal handler.
  if (cfserver::AppServer* server = running.load()) server->stop();
}
}  // namespace

int main(int argc, char** argv) {
  // scrypt's 16 MiB block goes straight back to the system when freed; otherwise glibc would raise
  // its mapping threshold past it and keep one such block per worker thread for good.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const auto parsed = cfserver::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "chengfan-server: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(cfserver::usage().c_str(), stdout);
    return 0;
  }
  if (!parsed.options->postMessage.empty()) return cfserver::runPostMessage(*parsed.options);
  if (!parsed.options->announce.empty()) return cfserver::runAnnounce(*parsed.options);
  try {
    cfserver::AppServer server(*parsed.options);
    running = &server;
    std::signal(SIGTERM, stopRunning);
    std::signal(SIGINT, stopRunning);
    std::signal(SIGPIPE, SIG_IGN);
    const int status = server.run();
    running = nullptr;
    cfserver::logLine("stopped");
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chengfan-server: %s\n", error.what());
    return 1;
  }
}
