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
// once is finished as the socket drains, a file's part of it read from the file as it goes. A request
// may wait for work done elsewhere (`park`) without holding its worker. After an answer the worker
// waits on that connection for its next request while enough others watch the set, and is called
// back when they run short. Deadlines end what lingers: the first byte of a request (after the
// accept or the answer before), its head, its body, an answer whose bytes are not taken. One address
// may hold a bounded number of connections; at the process's limit the longest idle one makes room.
// The memory every connection holds for its request and its answer, the kernel's send buffer of an
// answer still going out included, counts in one bound, and an address's connections together in a
// share of it: a request that finds its address's share passed is refused, and one that finds the
// bound passed unless its address holds less than an even share; signed-in users' requests and small
// ones have room past that. A refused connection is closed only after its client stopped sending (or
// a deadline), so that the answer is read and not lost to a reset.
class Front final {
 public:
  // Why a request is refused before its body is read: a status (0: read it) and a few words, or the
  // object store's own error code, for the log and the answer.
  struct Admission {
    int status = 0;
    const char* reason = "";
    bool signedIn = false;  // the request comes with a live session, checked
  };
  struct Settings {
    int workers = 64;
    std::chrono::milliseconds firstByte{5000};
    std::chrono::milliseconds head{10000};
    std::chrono::milliseconds body{60000};
    std::chrono::milliseconds write{10000};
    int perAddress = 4096;
    // Memory held for requests and answers, all connections together and one address's; past either a
    // request is refused (503).
    std::size_t held = 256u << 20;
    std::size_t heldPerAddress = 64u << 20;
    // A request whose body is at most this long is small: past the bound it still has the room kept
    // for signed-in users' requests.
    std::size_t smallBody = 16u << 10;
    // The kernel's send buffer of each connection (SO_SNDBUF, which the kernel doubles), so that an
    // answer the client does not take holds little of the machine's TCP memory.
    int sendBuffer = 128 << 10;
    // Files an address may be sent at once (`takeDownload`).
    int downloadsPerAddress = 64;
    RequestReader::Limits limits;
    // Asked once a request's head is read and its body is still to come.
    std::function<Admission(const RequestReader& request)> admit;
    // Testing: the deadlines' clock stands still but for what this descriptor says, lines "+MS".
    int clockInput = -1;
    // Told the clock's new time (nanoseconds) each time it moves, for others that keep time by it.
    std::function<void(std::int64_t)> clockMoved;
  };
  // Serves one request: the stream yields exactly it and takes the answer. Sets `close` when the
  // connection ends after this answer.
  using Serve = std::function<void(httplib::Stream& stream, bool& close)>;

  // A request parked by `park`: its worker has left it, nothing of the first answer was sent.
  class Parked final {
   public:
    // From any thread, once: the request is served again from the start, where carried() gives `carried`.
    void resume(std::shared_ptr<void> carried);

   private:
    friend class Front;
    Parked(Front& front, void* connection) : front_(front), connection_(connection) {}
    enum : int { kLeft = 1, kResumed = 2 };
    Front& front_;
    void* const connection_;
    std::atomic<int> state_{0};
    std::shared_ptr<void> carried_;
  };
  // Called while serving a request: whatever is answered now is dropped, and the request waits,
  // holding no worker, until the returned handle's resume(). Requests parked when the front ends are
  // closed unanswered.
  static std::shared_ptr<Parked> park();
  // Undoes park() while still serving: the answer given now is sent.
  static void unpark();
  // What resume() carried to this serving of the request; null in its first.
  static std::shared_ptr<void> carried();
  // An answer's body from the file `fd` (taken over, closed when done): through `sink`, a stand-in the
  // front sends as the file's bytes from `offset` on, read as the client takes them.
  static bool sendFile(int fd, std::uint64_t offset, std::uint64_t length, httplib::DataSink& sink);
  // Called while serving a request that will send a file: false when its address already is sent as
  // many as it may be at once. Given back once the answer is sent or the connection ends.
  static bool takeDownload();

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
  struct AddressShare {
    int connections = 0;  // under registryMutex_
    std::atomic<std::int64_t> held{0};
    std::atomic<int> downloads{0};
  };
  enum class Phase { Idle, Head, Body, Working, Parked, Writing, Draining };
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
  void finishRequest(Connection& connection);  // the answer sent: on to the next request
  RequestReader::State admit(Connection& connection, RequestReader::State state);
  void wake(Connection& connection);  // a parked request resumed
  Got receive(Connection& connection, std::size_t& count);  // adds what it read to count
  bool awaitNext(Connection& connection);
  void callOneBack();
  Flushed flush(Connection& connection);
  void setPhase(Connection& connection, Phase phase);
  void account(Connection& connection);
  void arm(Connection& connection, std::uint32_t events);
  void close(Connection& connection);
  // Ends the connection after an answer; one whose request was refused drains what its client still
  // sends first, since closing with bytes unread would reset it and lose the answer.
  void closeAfterAnswer(Connection& connection);
  void drain(Connection& connection);
  // The request's end: its download given back, and what a large body left given back to the system.
  void endRequest(Connection& connection);

  const int listening_;
  SSL_CTX* const tls_;
  const Settings settings_;
  const Serve serve_;
  int epoll_ = -1;
  int stopping_ = -1;  // an eventfd, readable once stop() was called
  std::size_t capacity_ = 0;  // connections at most, from the process's descriptor limit
  std::atomic<std::int64_t> manualNanos_{0};
  std::atomic<std::int64_t> held_{0};
  std::atomic<int> largeBodies_{0};  // requests under way with a body past smallBody
  std::atomic<int> waiting_{0};  // workers waiting on the set
  std::unique_ptr<Worker[]> workerSlots_;
  std::atomic<std::size_t> nextCallBack_{0};
  std::atomic<bool> stopped_{false};

  std::mutex registryMutex_;
  std::list<Connection*> registry_;
  std::unordered_map<std::string, AddressShare> perAddress_;  // its nodes stay put
  std::atomic<std::int64_t> addresses_{0};                     // in perAddress_

  std::vector<std::thread> workers_;
  std::thread sweeper_;
};

}  // namespace cfserver
