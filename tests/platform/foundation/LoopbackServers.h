#pragma once

// Servers on 127.0.0.1 for the URL-loading tests: a cpp-httplib server, and a raw one for what
// cpp-httplib does not keep (the order of header lines on the wire).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/RunLoop.h"

// A cpp-httplib server (plain or TLS) listening on an ephemeral port in a thread of its own.
class LoopbackServer final {
 public:
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {}
  ~LoopbackServer() { stop(); }

  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }

  // One request per connection unless asked: a kept-alive connection holds stop() for its time-out
  // (a second).
  void start(std::size_t requestsPerConnection = 1) {
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(requestsPerConnection);
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens; this only lets stop() find the accept loop running.
    while (!server_->is_running()) std::this_thread::yield();
  }

  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Answers every connection with `answer(requestText)` and records the raw requests it read.
class RawHttpServer final {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  explicit RawHttpServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
  }

  ~RawHttpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The header lines of a raw request, without the request line.
  static std::vector<std::string> headerLines(const std::string& request) {
    std::vector<std::string> lines;
    const auto headEnd = request.find("\r\n\r\n");
    std::size_t start = request.find("\r\n") + 2;
    while (start < headEnd) {
      const auto end = request.find("\r\n", start);
      lines.push_back(request.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  static std::string bodyOf(const std::string& request) {
    const auto headEnd = request.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
  }

 private:
  void serve() {
    while (!stopping_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      const std::string request = readRequest(connection);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string reply = answer_(request);
      ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::shutdown(connection, SHUT_WR);
      char drain[256];
      while (::recv(connection, drain, sizeof(drain), 0) > 0) {
      }
      ::close(connection);
    }
  }

  static std::string readRequest(int connection) {
    std::string text;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (wanted == std::string::npos || text.size() < wanted) {
      const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      const auto headEnd = text.find("\r\n\r\n");
      if (wanted == std::string::npos && headEnd != std::string::npos) {
        std::size_t length = 0;
        for (const auto& line : headerLines(text)) {
          if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) length = std::stoul(line.substr(15));
        }
        wanted = headEnd + 4 + length;
      }
    }
    return text;
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, held for the test.
class RefusingPort final {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Holds handlers of a server until the test releases them at its end.
class Gate final {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// What reached a completion: the loop is pumped until idle, which waits for the transfer.
struct Loaded {
  int completions = 0;
  bool onMainThread = false;
  std::string body;
  NSHTTPURLResponse response;
  std::optional<NSError> error;
};

inline Loaded load(const NSURLRequest& request, std::shared_ptr<NSURLSession::Task>* task = nullptr) {
  auto loaded = std::make_shared<Loaded>();
  auto started = NSURLSession::sharedSession().dataTask(
      request,
      [loaded](const Data& body, const NSHTTPURLResponse& response, const std::optional<NSError>& error) {
        ++loaded->completions;
        loaded->onMainThread = RunLoop::isMainThread();
        loaded->body.assign(body.begin(), body.end());
        loaded->response = response;
        loaded->error = error;
      });
  if (task) *task = started;
  RunLoop::runUntilIdle();
  return *loaded;
}

inline NSURLRequest requestFor(const std::string& url, const std::string& method = "GET") {
  NSURLRequest request;
  request.url = url;
  request.method = method;
  return request;
}
