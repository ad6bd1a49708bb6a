#include "server/Workers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "server/Log.h"

namespace cfserver {

namespace {

thread_local void* current = nullptr;

int localPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

}  // namespace

std::string peerOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  } else {
    return {};
  }
  return std::string(text) + ":" + std::to_string(port);
}

Workers::Workers(std::size_t count, int port, Deadlines deadlines) : port_(port), deadlines_(deadlines) {
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  watcher_ = std::thread([this] { watch(); });
}

Workers::~Workers() { shutdown(); }

Workers::Job Workers::identify(std::function<void()> task) {
  Job job{std::move(task), -1, {}};
  // The accepted socket is the one on our port whose peer no tracked connection has.
  std::set<std::string> known;
  std::vector<bool> tracked;  // by number
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto track = [&](int fd, const std::string& peer) {
      known.insert(std::to_string(fd) + "/" + peer);
      if (fd < 0) return;
      if (tracked.size() <= static_cast<std::size_t>(fd)) tracked.resize(static_cast<std::size_t>(fd) + 1);
      tracked[static_cast<std::size_t>(fd)] = true;
    };
    for (const Connection& connection : connections_) track(connection.fd, connection.peer);
    for (const Job& queued : jobs_) track(queued.fd, queued.peer);
  }
  const auto marked = [](const std::vector<bool>& numbers, int fd) {
    return static_cast<std::size_t>(fd) < numbers.size() && numbers[static_cast<std::size_t>(fd)];
  };
  // Anything but a socket fails at once (one call per file, the database's among them).
  const auto take = [&](int fd, int port) {
    if (port != port_) return false;
    const std::string peer = peerOf(fd);
    if (peer.empty() || known.count(std::to_string(fd) + "/" + peer)) return false;
    job.fd = fd;
    job.peer = peer;
    return true;
  };
  // accept() gave the lowest free number: first the numbers up to the highest seen, passing over the
  // tracked ones and those that held no socket of ours at the last look. What that misses (a number
  // reused since) the full list of the process's files finds, and it renews what was seen.
  for (int fd = 0; fd <= highest_ + 1; ++fd) {
    if (marked(tracked, fd) || marked(notOurs_, fd)) continue;
    const int port = localPort(fd);
    if (take(fd, port)) {
      highest_ = std::max(highest_, fd);
      return job;
    }
    if (port != port_) markNotOurs(fd);
  }
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return job;
  notOurs_.clear();
  while (const dirent* entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == dirfd(folder)) continue;
    highest_ = std::max(highest_, fd);
    const int port = localPort(fd);
    if (port != port_) {
      markNotOurs(fd);
    } else if (job.fd < 0) {
      take(fd, port);
    }
  }
  closedir(folder);
  return job;
}

void Workers::markNotOurs(int fd) {
  if (notOurs_.size() <= static_cast<std::size_t>(fd)) notOurs_.resize(static_cast<std::size_t>(fd) + 1);
  notOurs_[static_cast<std::size_t>(fd)] = true;
}

void Workers::enqueue(std::function<void()> task) {
  Job job = identify(std::move(task));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void Workers::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  ready_.notify_all();
  watchWake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  watcher_.join();
}

void Workers::work() {
  // A worker woken by its socket or by its group's sync takes an idle processor at once but does not
  // preempt a busy one: every write passes through the writers' two threads one at a time
  // (`GroupCommit`), and a herd of workers woken by one sync kept them waiting for a processor.
  const sched_param batch{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  for (;;) {
    Job job;
    std::list<Connection>::iterator connection;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Tracked from the moment it leaves the queue: a socket accepted meanwhile is never taken for it.
      connection = connections_.emplace(connections_.end(), job.fd, job.peer);
    }
    current = &*connection;
    job.task();
    current = nullptr;
    // Whatever httplib's logger did not take (an answer it gave up writing) is written here.
    logAnswered();
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(connection);
  }
}

void Workers::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto tick = std::max(std::chrono::milliseconds(10), deadlines_.headers / 4);
  while (!stopping_) {
    watchWake_.wait_for(lock, tick);
    const auto now = std::chrono::steady_clock::now();
    for (Connection& connection : connections_) {
      const Phase phase = connection.phase;
      if (connection.shut || connection.fd < 0 || phase == Phase::Working) continue;
      const auto limit = phase == Phase::Headers ? deadlines_.headers : deadlines_.body;
      if (now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(connection.since)) < limit) {
        continue;
      }
      // The worker's read returns at once; httplib then closes the socket as usual.
      if (peerOf(connection.fd) == connection.peer) ::shutdown(connection.fd, SHUT_RDWR);
      connection.shut = true;
    }
  }
}

void Workers::mark(Phase phase) {
  auto* connection = static_cast<Connection*>(current);
  if (!connection) return;
  // The time first: the watcher never sees the new phase with the old phase's start.
  connection->since = std::chrono::steady_clock::now().time_since_epoch().count();
  connection->phase = phase;
}

void Workers::bodyFollows() { mark(Phase::Body); }

// The answer is held back until whole: httplib writes its headers and its body apart, and sent as two
// segments they cost the client two wake-ups and both sides a second trip through the network stack.
void Workers::requestRead() {
  mark(Phase::Working);
  auto* connection = static_cast<Connection*>(current);
  if (!connection || connection->corked) return;
  const int on = 1;
  connection->corked = ::setsockopt(connection->fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
}

void Workers::answerWritten() {
  mark(Phase::Headers);
  auto* connection = static_cast<Connection*>(current);
  if (!connection || !connection->corked) return;
  const int off = 0;
  (void)::setsockopt(connection->fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
  connection->corked = false;
}

}  // namespace cfserver
