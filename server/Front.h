#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/RequestReader.h"

namespace cfserver {

// The server's connections and workers. Every connection waits in one epoll set; a worker takes a
// connection only when bytes came, reads what is there and gives it back, so a connection that sends
// nothing or sends slowly holds no worker. A request read whole (`RequestReader`) is served on the
// worker that completed it, and its answer leaves in one write; an answer the client does not take at
// once is finished as the socket drains. After an answer the worker waits on that connection for its
// next request while enough others watch the set, and is called back when they run short. Deadlines
// end what lingers: the first byte of a request (after the accept or the answer before), its head,
// its body, an answer not taken. One address may hold a bounded number of connections; at the
// process's limit the longest idle one makes room.
class Front final {
 public:
  struct Settings {
    int workers = 64;
    std::chrono::milliseconds firstByte{5000};
    std::chrono::milliseconds head{10000};
    std::chrono::milliseconds body{60000};
    std::chrono::milliseconds write{10000};
    int perAddress = 256;
    // Bytes held for requests not yet read whole, all connections together; past it one is refused (503).
    std::size_t held = 256u << 20;
    RequestReader::Limits limits;
    // Testing: the deadlines' clock stands still but for what this descriptor says, lines "+MS".
    int clockInput = -1;
  };
  // Serves one request: the stream yields exactly it and takes the answer. Sets `close` when the
  // connection ends after this answer.
  using Serve = std::function<void(httplib::Stream& stream, bool& close)>;

  // Takes the listening socket (bound, listening) and serves it once started.
  Front(int listening, SSL_CTX* tls, Settings settings, Serve serve);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  void start();
  // Returns once stop() was called and every worker has left.
  void join();
  // Safe in a signal handler.
  void stop();

  // Of the request the calling worker serves: the status it was refused with (0: read whole), and why.
  static int refusal();
  static const char* refusalReason();

 private:
  struct Connection;
  class Exchange;
  enum class Phase { Idle, Head, Body, Working, Writing };
  enum class Flushed { Done, Pending, Failed };
  enum class Got { Bytes, Later, End };

  // A worker's state as awaitNext and callOneBack see it.
  struct Worker {
    enum : int { kBusy, kAwaiting, kCalledBack };
    std::atomic<int> state{kBusy};
    int callBack = -1;  // an eventfd, written when it is called back
  };

  std::int64_t now() const;
  void work(std::size_t number);
  void sweep();
  void acceptAll();
  void admit(int fd);
  bool evictLongestIdle();  // under registryMutex_
  void serveConnection(Connection& connection);
  void serveRequest(Connection& connection);
  Got receive(Connection& connection, std::size_t& count);  // adds what it read to count
  bool awaitNext(Connection& connection);
  void callOneBack();
  Flushed flush(Connection& connection);
  void setPhase(Connection& connection, Phase phase);
  void account(Connection& connection);
  void arm(Connection& connection, std::uint32_t events);
  void close(Connection& connection);

  const int listening_;
  SSL_CTX* const tls_;
  const Settings settings_;
  const Serve serve_;
  int epoll_ = -1;
  int stopping_ = -1;  // an eventfd, readable once stop() was called
  std::size_t capacity_ = 0;  // connections at most, from the process's descriptor limit
  std::atomic<std::int64_t> manualNanos_{0};
  std::atomic<std::int64_t> held_{0};
  std::atomic<int> waiting_{0};  // workers waiting on the set
  std::unique_ptr<Worker[]> workerSlots_;
  std::atomic<std::size_t> nextCallBack_{0};
  std::atomic<bool> stopped_{false};

  std::mutex registryMutex_;
  std::list<Connection*> registry_;
  std::unordered_map<std::string, int> perAddress_;

  std::vector<std::thread> workers_;
  std::thread sweeper_;
};

}  // namespace cfserver
