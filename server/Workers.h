#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cfserver {

// The HTTP server's worker threads, with a deadline on reading each request: a client that sends
// its headers or body too slowly has its connection shut, so a handful of slow clients cannot hold
// every worker. httplib hands a worker only a task, so the connection's socket is found when the
// task is queued (right after the accept), among the process's sockets on the server's port.
class Workers final : public httplib::TaskQueue {
 public:
  struct Deadlines {
    std::chrono::milliseconds headers{10000};
    std::chrono::milliseconds body{60000};
  };
  Workers(std::size_t count, int port, Deadlines deadlines);
  ~Workers() override;

  void enqueue(std::function<void()> task) override;
  void shutdown() override;

  // Called on the worker serving the request: its headers are in and a body follows, or the whole
  // request is in (a handler runs), or the answer went out (the next request is awaited).
  static void bodyFollows();
  static void requestRead();
  static void answerWritten();

 private:
  enum class Phase { Headers, Body, Working };
  // Its worker marks each request's phases without the workers' lock, every request passing through
  // three of them; the watcher reads them under it, so the entry stays while it looks.
  struct Connection {
    Connection(int fd, std::string peer) : fd(fd), peer(std::move(peer)) {}
    const int fd;
    const std::string peer;  // address and port, to be sure the number still names this connection
    std::atomic<Phase> phase{Phase::Headers};
    std::atomic<std::chrono::steady_clock::rep> since{std::chrono::steady_clock::now().time_since_epoch().count()};
    bool shut = false;
    bool corked = false;  // the answer held back until written whole; only its worker touches it
  };
  struct Job {
    std::function<void()> task;
    int fd = -1;
    std::string peer;
  };

  static void mark(Phase phase);
  void work();
  void watch();
  Job identify(std::function<void()> task);
  void markNotOurs(int fd);

  // Only the accepting thread identifies sockets: what it saw of the process's file numbers.
  std::vector<bool> notOurs_;  // by number: no socket on our port at the last full look
  int highest_ = -1;           // the highest number seen

  const int port_;
  const Deadlines deadlines_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable watchWake_;
  std::deque<Job> jobs_;
  std::list<Connection> connections_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::thread watcher_;
};

// The peer of a connected socket as "address:port"; "" when it has none.
std::string peerOf(int fd);

}  // namespace cfserver
