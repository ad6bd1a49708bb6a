#include "server/Front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include "server/FrontConnection.h"
#include "server/Log.h"

namespace cfserver {

namespace {

using front_detail::FileBody;
using front_detail::Peer;

thread_local std::size_t worker = 0;    // the calling worker's number

constexpr std::uint32_t kIn = EPOLLIN;
constexpr std::uint32_t kOut = EPOLLOUT;
constexpr std::size_t kReadPiece = 64 << 10;
// Per turn of a worker on one connection, so a fast sender or a long pipeline cannot keep it for good.
constexpr std::size_t kReadPerTurn = 1 << 20;
constexpr int kRequestsPerTurn = 16;
// Workers kept watching the set: while fewer wait on it, none waits on a connection of its own, and
// one that does is called back (Front::awaitNext).
constexpr int kWatching = 8;
// Kept between answers; more goes back to the system, since an idle connection's buffers count.
constexpr std::size_t kKeptAnswer = 4 << 10;
// A file's bytes under TLS pass through the answer's buffer this much at a time.
constexpr std::size_t kFilePiece = 64 << 10;
// What a refused request's client may still send, read and dropped, before its connection is closed.
constexpr std::size_t kDrainedAtMost = 4 << 20;
// Descriptors kept free of connections: the database's, the log, the IM link's.
constexpr std::size_t kSpareDescriptors = 64;

Peer peerText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return {text, ntohs(in->sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    return {text, ntohs(in->sin6_port)};
  }
  return {};
}

// The process may hold as many descriptors as its hard limit allows: each connection takes one.
std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace


Front::Front(int listening, SSL_CTX* tls, Settings settings, Serve serve)
    : listening_(listening), tls_(tls), settings_(std::move(settings)), serve_(std::move(serve)) {
  const std::size_t descriptors = raiseDescriptorLimit();
  const std::size_t reserved = kSpareDescriptors + 4 * static_cast<std::size_t>(settings_.workers);
  capacity_ = descriptors > reserved + 64 ? descriptors - reserved : 64;
  workerSlots_ = std::make_unique<Worker[]>(static_cast<std::size_t>(settings_.workers));
  for (int i = 0; i < settings_.workers; ++i) workerSlots_[i].callBack = ::eventfd(0, EFD_CLOEXEC);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  stopping_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || stopping_ < 0) throw std::runtime_error("cannot make the connections' epoll set");
  // Level-triggered and never read: once stop() wrote it, every worker's wait returns.
  epoll_event stop{EPOLLIN, {.ptr = &stopping_}};
  epoll_event accept{EPOLLIN | EPOLLONESHOT, {.ptr = const_cast<int*>(&listening_)}};
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stopping_, &stop);
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listening_, &accept);
}

Front::~Front() {
  stop();
  join();
  for (Connection* connection : std::list<Connection*>(registry_)) close(*connection);
  ::close(listening_);
  ::close(epoll_);
  ::close(stopping_);
  for (int i = 0; i < settings_.workers; ++i) ::close(workerSlots_[i].callBack);
}

void Front::start() {
  if (!workers_.empty()) return;
  for (int i = 0; i < settings_.workers; ++i) {
    workers_.emplace_back([this, i] { work(static_cast<std::size_t>(i)); });
  }
  sweeper_ = std::thread([this] { sweep(); });
}

void Front::join() {
  pollfd stopped{stopping_, POLLIN, 0};
  while (::poll(&stopped, 1, -1) < 0 && errno == EINTR) {
  }
  // Workers waiting on a connection of their own come back to see the end.
  stopped_.store(true);
  for (int i = 0; i < settings_.workers; ++i) callOneBack();
  for (std::thread& each : workers_) {
    if (each.joinable()) each.join();
  }
  if (sweeper_.joinable()) sweeper_.join();
}

void Front::stop() {
  const int saved = errno;
  const std::uint64_t one = 1;
  (void)!::write(stopping_, &one, sizeof one);
  errno = saved;
}

std::int64_t Front::now() const {
  if (settings_.clockInput >= 0) return manualNanos_.load(std::memory_order_relaxed);
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

void Front::work(std::size_t number) {
  worker = number;
  // A worker woken by its socket or by its group's sync takes an idle processor at once but does not
  // preempt a busy one: every write passes through the writers' two threads one at a time
  // (`GroupCommit`), and a herd of workers woken by one sync kept them waiting for a processor.
  const sched_param batch{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  for (;;) {
    epoll_event event{};
    waiting_.fetch_add(1, std::memory_order_relaxed);
    const int ready = ::epoll_wait(epoll_, &event, 1, -1);
    if (waiting_.fetch_sub(1, std::memory_order_relaxed) <= kWatching) callOneBack();
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || event.data.ptr == &stopping_) return;
    if (event.data.ptr == &listening_) {
      acceptAll();
      continue;
    }
    auto& connection = *static_cast<Connection*>(event.data.ptr);
    try {
      serveConnection(connection);
    } catch (const std::exception& error) {
      // Out of memory, most likely: this connection ends, the server goes on.
      logLine(std::string("a connection failed: ") + error.what());
      close(connection);
    }
  }
}

void Front::acceptAll() {
  for (int i = 0; i < 64; ++i) {
    const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      admit(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Out of descriptors after all: the longest idle connection makes room for the next try.
    if (errno == EMFILE || errno == ENFILE) {
      std::lock_guard<std::mutex> lock(registryMutex_);
      evictLongestIdle();
    }
    break;
  }
  epoll_event accept{EPOLLIN | EPOLLONESHOT, {.ptr = const_cast<int*>(&listening_)}};
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listening_, &accept);
}

void Front::admit(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
  Peer peer = peerText(address);
  length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  Peer local = peerText(address);
  Connection* connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    const auto count = perAddress_.find(peer.address);
    const bool addressFull = count != perAddress_.end() && count->second.connections >= settings_.perAddress;
    if (addressFull || (registry_.size() >= capacity_ && !evictLongestIdle())) {
      ::close(fd);
      return;
    }
    AddressShare& share = perAddress_[peer.address];
    if (share.connections++ == 0) ++addresses_;
    connection = new Connection(*this, fd, std::move(peer), std::move(local), settings_.limits);
    connection->share = &share;
    connection->since = now();
    connection->entry = registry_.insert(registry_.end(), connection);
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Left to itself the kernel lets a send buffer grow to megabytes for an answer nobody reads.
  if (settings_.sendBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &settings_.sendBuffer, sizeof settings_.sendBuffer);
  socklen_t size = sizeof connection->sendBuffer;
  ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &connection->sendBuffer, &size);
  if (tls_) {
    connection->ssl = SSL_new(tls_);
    if (!connection->ssl || SSL_set_fd(connection->ssl, fd) != 1) {
      close(*connection);
      return;
    }
    SSL_set_accept_state(connection->ssl);
  }
  epoll_event event{EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, {.ptr = connection}};
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) close(*connection);
}

bool Front::evictLongestIdle() {
  Connection* longest = nullptr;
  for (Connection* connection : registry_) {
    if (connection->shut || connection->phase.load(std::memory_order_acquire) != Phase::Idle) continue;
    if (!longest || connection->since.load(std::memory_order_relaxed) < longest->since.load(std::memory_order_relaxed)) {
      longest = connection;
    }
  }
  if (!longest) return false;
  // Its worker finds the end of its stream and closes it.
  ::shutdown(longest->fd, SHUT_RDWR);
  longest->shut = true;
  return true;
}

void Front::sweep() {
  const bool manual = settings_.clockInput >= 0;
  const auto shortest = std::min({settings_.firstByte, settings_.head, settings_.body, settings_.write});
  const int tick = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(shortest.count() / 8, 10, 250));
  pollfd watched[2] = {{stopping_, POLLIN, 0}, {settings_.clockInput, POLLIN, 0}};
  std::string pending;
  for (;;) {
    if (::poll(watched, manual ? 2 : 1, manual ? -1 : tick) < 0 && errno != EINTR) return;
    if (watched[0].revents != 0) return;
    if (manual && watched[1].revents != 0) {
      char buffer[256];
      const ssize_t got = ::read(settings_.clockInput, buffer, sizeof buffer);
      if (got <= 0) {
        watched[1].fd = -1;  // the clock stands still from now on
      } else {
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos; pending.erase(0, newline + 1)) {
          const std::string line = pending.substr(0, newline);
          if (line.size() > 1 && line[0] == '+' && line.find_first_not_of("0123456789", 1) == std::string::npos) {
            const auto by = std::chrono::milliseconds(std::stoll(line.substr(1)));
            manualNanos_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
            if (settings_.clockMoved) settings_.clockMoved(manualNanos_.load());
          }
        }
      }
    }
    const std::int64_t at = now();
    std::lock_guard<std::mutex> lock(registryMutex_);
    for (Connection* connection : registry_) {
      if (connection->shut) continue;
      const Phase phase = connection->phase.load(std::memory_order_acquire);
      const std::chrono::milliseconds limit = phase == Phase::Idle      ? settings_.firstByte
                                              : phase == Phase::Head    ? settings_.head
                                              : phase == Phase::Body    ? settings_.body
                                              : phase == Phase::Writing ? settings_.write
                                              : phase == Phase::Draining ? settings_.firstByte
                                                                        : std::chrono::milliseconds::max();
      // Served or waiting for its work: the server's to finish, bounded by where that work queues.
      if (phase == Phase::Working || phase == Phase::Parked) continue;
      const auto waited = std::chrono::steady_clock::duration(at - connection->since.load(std::memory_order_relaxed));
      if (waited < limit) continue;
      // The worker that next holds it finds the end of its stream and closes it.
      ::shutdown(connection->fd, SHUT_RDWR);
      connection->shut = true;
    }
  }
}

void Front::setPhase(Connection& connection, Phase phase) {
  if (connection.phase.load(std::memory_order_relaxed) == phase) return;
  // The time first: the sweeper never sees the new phase with the old phase's start.
  connection.since.store(now(), std::memory_order_relaxed);
  connection.phase.store(phase, std::memory_order_release);
}

void Front::arm(Connection& connection, std::uint32_t events) {
  epoll_event event{events | EPOLLRDHUP | EPOLLONESHOT, {.ptr = &connection}};
  if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, connection.fd, &event) != 0) close(connection);
}

void Front::close(Connection& connection) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, connection.fd, nullptr);
  endRequest(connection);
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    registry_.erase(connection.entry);
    held_ -= static_cast<std::int64_t>(connection.counted);
    connection.share->held -= static_cast<std::int64_t>(connection.counted);
    if (--connection.share->connections <= 0) {
      perAddress_.erase(connection.peer.address);
      --addresses_;
    }
  }
  if (connection.file.fd >= 0) ::close(connection.file.fd);
  if (connection.ssl) {
    SSL_set_quiet_shutdown(connection.ssl, 1);
    SSL_shutdown(connection.ssl);
    SSL_free(connection.ssl);
  }
  ::close(connection.fd);
  delete &connection;
}

Front::Got Front::receive(Connection& connection, std::size_t& count) {
  thread_local char buffer[kReadPiece];
  for (;;) {
    ssize_t got = 0;
    if (connection.ssl) {
      ERR_clear_error();
      const int read = SSL_read(connection.ssl, buffer, sizeof buffer);
      if (read <= 0) {
        const int error = SSL_get_error(connection.ssl, read);
        if (error == SSL_ERROR_WANT_READ) return Got::Later;
        if (error == SSL_ERROR_WANT_WRITE) {
          connection.tlsWantsWrite = true;
          return Got::Later;
        }
        return Got::End;
      }
      got = read;
    } else {
      got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::Later;
      if (got <= 0) return Got::End;
    }
    connection.reader.append({buffer, static_cast<std::size_t>(got)});
    count += static_cast<std::size_t>(got);
    return Got::Bytes;
  }
}

Front::Flushed Front::flush(Connection& connection) {
  bool moved = false;
  const auto pending = [&] {
    // The write deadline counts from the last bytes the client took: a long answer may take long.
    if (moved && connection.phase.load(std::memory_order_relaxed) == Phase::Writing) {
      connection.since.store(now(), std::memory_order_relaxed);
    }
    connection.kernelHeld = true;
    return Flushed::Pending;
  };
  for (;;) {
    while (connection.sent < connection.out.size()) {
      const char* data = connection.out.data() + connection.sent;
      const std::size_t left = connection.out.size() - connection.sent;
      if (connection.ssl) {
        ERR_clear_error();
        const int wrote = SSL_write(connection.ssl, data, static_cast<int>(std::min<std::size_t>(left, INT_MAX)));
        if (wrote <= 0) {
          const int error = SSL_get_error(connection.ssl, wrote);
          if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return pending();
          return Flushed::Failed;
        }
        connection.sent += static_cast<std::size_t>(wrote);
        moved = true;
        continue;
      }
      const ssize_t wrote = ::send(connection.fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return pending();
      if (wrote < 0) return Flushed::Failed;
      connection.sent += static_cast<std::size_t>(wrote);
      moved = true;
    }
    connection.out.clear();
    connection.sent = 0;
    FileBody& file = connection.file;
    if (file.fd >= 0 && file.length == 0) {
      ::close(file.fd);
      file = {};
    }
    if (file.fd < 0) break;
    if (connection.ssl) {
      // Read a piece at a time, as the socket takes the one before.
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(file.length, kFilePiece));
      connection.out.resize(piece);
      const ssize_t got = ::pread(file.fd, connection.out.data(), piece, static_cast<off_t>(file.offset));
      if (got < 0 && errno == EINTR) continue;
      // Shorter than it was: the length told is no longer true, and the connection must end.
      if (got <= 0) return Flushed::Failed;
      connection.out.resize(static_cast<std::size_t>(got));
      file.offset += static_cast<std::uint64_t>(got);
      file.length -= static_cast<std::uint64_t>(got);
      continue;
    }
    auto offset = static_cast<off_t>(file.offset);
    const ssize_t wrote = ::sendfile(connection.fd, file.fd, &offset, static_cast<std::size_t>(std::min<std::uint64_t>(file.length, 1 << 30)));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return pending();
    if (wrote <= 0) return Flushed::Failed;
    file.offset += static_cast<std::uint64_t>(wrote);
    file.length -= static_cast<std::uint64_t>(wrote);
    moved = true;
  }
  if (connection.out.capacity() > kKeptAnswer) std::string().swap(connection.out);
  connection.kernelHeld = false;
  return Flushed::Done;
}

void Front::finishRequest(Connection& connection) {
  endRequest(connection);
  connection.reader.next();
  connection.admitted = false;
  connection.signedIn = false;
  connection.carried.reset();
  account(connection);
  setPhase(connection, Phase::Idle);
}

void Front::serveConnection(Connection& connection) {
  connection.tlsWantsWrite = false;
  if (connection.phase.load(std::memory_order_relaxed) == Phase::Draining) return drain(connection);
  bool resumed = false;
  if (connection.phase.load(std::memory_order_relaxed) == Phase::Parked) {
    // Its work is done: served again from the start, with what the work carried.
    const std::shared_ptr<Parked> parked = std::move(connection.parked);
    parked->state_.load(std::memory_order_acquire);
    connection.carried = std::move(parked->carried_);
    resumed = true;
  }
  if (connection.phase.load(std::memory_order_relaxed) == Phase::Writing) {
    const Flushed flushed = flush(connection);
    account(connection);
    if (flushed == Flushed::Pending) return arm(connection, kOut | (connection.ssl ? kIn : 0));
    if (flushed == Flushed::Failed) return close(connection);
    if (connection.closeAfter) return closeAfterAnswer(connection);
    finishRequest(connection);
  }
  if (connection.ssl && !connection.handshaken) {
    setPhase(connection, Phase::Head);
    ERR_clear_error();
    const int done = SSL_do_handshake(connection.ssl);
    if (done != 1) {
      const int error = SSL_get_error(connection.ssl, done);
      if (error == SSL_ERROR_WANT_READ) return arm(connection, kIn);
      if (error == SSL_ERROR_WANT_WRITE) return arm(connection, kOut);
      return close(connection);
    }
    connection.handshaken = true;
  }
  std::size_t read = 0;
  int served = 0;
  for (;;) {
    RequestReader& reader = connection.reader;
    RequestReader::State state = reader.frame();
    account(connection);
    // A resumed request was let through before it waited.
    if (!resumed) state = admit(connection, state);
    resumed = false;
    if (state == RequestReader::State::Incomplete) {
      if (reader.takeContinue()) {
        connection.out += "HTTP/1.1 100 Continue\r\n\r\n";
        if (flush(connection) == Flushed::Failed) return close(connection);
      }
      setPhase(connection, !reader.started() ? Phase::Idle : reader.inBody() ? Phase::Body : Phase::Head);
      if (read >= kReadPerTurn) return arm(connection, kIn);
      const Got got = receive(connection, read);
      if (got == Got::End) return close(connection);
      if (got == Got::Later) return arm(connection, kIn | (connection.tlsWantsWrite ? kOut : 0));
      continue;
    }
    // A request read whole, or refused: served on this worker, its answer written at once.
    setPhase(connection, Phase::Working);
    serveRequest(connection);
    if (connection.parked) {
      // Its answer waits for work elsewhere; the worker goes on to other connections.
      connection.out.clear();
      setPhase(connection, Phase::Parked);
      if ((connection.parked->state_.fetch_or(Parked::kLeft) & Parked::kResumed) == 0) return;
      // Already done: served again at once.
      const std::shared_ptr<Parked> parked = std::move(connection.parked);
      connection.carried = std::move(parked->carried_);
      resumed = true;
      continue;
    }
    const Flushed flushed = flush(connection);
    account(connection);
    logAnswered();
    if (flushed == Flushed::Failed) return close(connection);
    if (flushed == Flushed::Pending) {
      setPhase(connection, Phase::Writing);
      return arm(connection, kOut | (connection.ssl ? kIn : 0));
    }
    if (connection.closeAfter) return closeAfterAnswer(connection);
    finishRequest(connection);
    if (!reader.started()) {
      if (!awaitNext(connection)) return arm(connection, kIn);
      served = 0;
    } else if (++served >= kRequestsPerTurn) {
      // A long pipeline goes on in a later turn, by whichever worker: a writable socket reports at once.
      return arm(connection, kOut);
    }
  }
}

void Front::closeAfterAnswer(Connection& connection) {
  if (connection.reader.refusal() == 0 || connection.ssl) return close(connection);
  // The answer is in the kernel's hands: the client reads it, then our end, while what it still sends
  // is read and dropped, up to a bound and the first-byte deadline.
  endRequest(connection);
  connection.reader.drop();
  account(connection);
  ::shutdown(connection.fd, SHUT_WR);
  setPhase(connection, Phase::Draining);
  drain(connection);
}

void Front::drain(Connection& connection) {
  thread_local char dropped[kReadPiece];
  for (;;) {
    const ssize_t got = ::recv(connection.fd, dropped, sizeof dropped, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return arm(connection, kIn);
    connection.drained += static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    if (got <= 0 || connection.drained > kDrainedAtMost) return close(connection);
  }
}

bool Front::awaitNext(Connection& connection) {
  // A client's next request mostly follows its answer at once. This worker waits for it on the
  // connection itself, as httplib's workers did: woken by the socket, it serves it warm, where
  // through the set the longest-waiting worker would take it, the one whose processor and caches are
  // coldest (under a busy machine's load the tail of the answers' times grew by half so). It waits
  // only while enough others watch the set, and is called back when they run short.
  if (waiting_.load() < kWatching || stopped_.load()) return false;
  if (connection.ssl && SSL_pending(connection.ssl) > 0) return true;
  Worker& self = workerSlots_[worker];
  self.state.store(Worker::kAwaiting);
  // Seen by join() or seeing its flag: a worker never waits on after the end began.
  if (stopped_.load()) {
    self.state.store(Worker::kBusy);
    return false;
  }
  pollfd watched[2] = {{connection.fd, POLLIN | POLLRDHUP, 0}, {self.callBack, POLLIN, 0}};
  const int ready = ::poll(watched, 2, static_cast<int>(settings_.firstByte.count()));
  if (self.state.exchange(Worker::kBusy) == Worker::kCalledBack) {
    // The caller writes after it marked this worker; the read waits for that write if need be.
    std::uint64_t count = 0;
    (void)!::read(self.callBack, &count, sizeof count);
    return false;
  }
  return ready > 0 && watched[0].revents != 0;
}

void Front::callOneBack() {
  const std::size_t count = static_cast<std::size_t>(settings_.workers);
  const std::size_t first = nextCallBack_.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < count; ++i) {
    Worker& each = workerSlots_[(first + i) % count];
    int awaiting = Worker::kAwaiting;
    if (each.state.compare_exchange_strong(awaiting, Worker::kCalledBack)) {
      const std::uint64_t one = 1;
      (void)!::write(each.callBack, &one, sizeof one);
      return;
    }
  }
}

}  // namespace cfserver
