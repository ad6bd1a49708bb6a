#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

// A TCP relay between kit clients and a real server, on a port of its own, that the test drives
// stanza by stanza: what the client writes can be held from a chosen point on and the connection
// cut. One client connection at a time; a new one is relayed once the last has ended.
class StanzaGate {
 public:
  StanzaGate(const std::string& host, int serverPort) : host_(host), serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the gate cannot listen");
    }
    port_ = ntohs(address.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { relay(); });
  }
  ~StanzaGate() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    poke();
    thread_.join();
    closePair();
    ::close(listener_);
    ::close(wake_);
  }
  StanzaGate(const StanzaGate&) = delete;
  StanzaGate& operator=(const StanzaGate&) = delete;

  int port() const { return port_; }

  // From the first text the client writes that matches on (this connection or the next), nothing
  // more reaches the server until release().
  void holdFrom(const std::string& pattern) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = std::regex(pattern);
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hold_.reset();
    }
    poke();
  }
  // True once the held point was reached (the client wrote it).
  bool holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !held_.empty();
  }
  // What the client wrote, the held part included, since the gate started.
  std::string clientWrote() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fromClient_;
  }
  // Ends the current connection on both sides; what was held is dropped with it, and the next
  // connection is held from `holdNext` on (not at all when empty).
  void cut(const std::string& holdNext = "") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cutting_ = true;
      if (holdNext.empty()) {
        hold_.reset();
      } else {
        hold_ = std::regex(holdNext);
      }
    }
    poke();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !cutting_; });
  }
  // What the server writes on the current connection is dropped from now on; its end still reaches
  // the client, which then sees a connection closed with no reason.
  void silenceServer() {
    std::lock_guard<std::mutex> lock(mutex_);
    silenced_ = true;
  }
  // How many client connections were taken.
  int connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }

 private:
  void poke() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  void closePair() {
    if (client_ >= 0) ::close(client_);
    if (server_ >= 0) ::close(server_);
    client_ = server_ = -1;
  }

  int connectServer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(serverPort_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Client bytes go on up to the hold point; the rest waits in held_.
  bool forwardClient(const std::string& data) {
    std::string pass;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fromClient_ += data;
      held_ += data;
      // Stanzas are written whole; a match is looked for in what is held and what just came.
      std::smatch found;
      if (hold_ && std::regex_search(held_, found, *hold_)) {
        pass = held_.substr(0, static_cast<std::size_t>(found.position(0)));
        held_.erase(0, pass.size());
      } else {
        pass.swap(held_);
      }
    }
    return sendAll(server_, pass);
  }

  void relay() {
    for (;;) {
      bool cutNow = false;
      std::string flush;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        cutNow = cutting_;
        if (!hold_ && !held_.empty() && server_ >= 0) flush.swap(held_);
      }
      if (!flush.empty()) sendAll(server_, flush);
      if (cutNow) {
        closePair();
        std::lock_guard<std::mutex> lock(mutex_);
        held_.clear();
        cutting_ = false;
        changed_.notify_all();
      }
      pollfd fds[4] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {client_, POLLIN, 0}, {server_, POLLIN, 0}};
      ::poll(fds, 4, -1);
      std::uint64_t count;
      (void)!::read(wake_, &count, sizeof count);
      if (client_ < 0 && (fds[1].revents & POLLIN)) {
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        server_ = connectServer();
        if (server_ < 0) closePair();
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0) ++connections_;
        held_.clear();  // what the last connection left held went with it
        silenced_ = false;
        continue;
      }
      char buffer[16384];
      if (client_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        if (n <= 0 || !forwardClient(std::string(buffer, static_cast<std::size_t>(n)))) {
          closePair();
          continue;
        }
      }
      if (server_ >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(server_, buffer, sizeof buffer, 0);
        if (n <= 0) {
          closePair();
          continue;
        }
        bool silenced;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          silenced = silenced_;
        }
        if (!silenced && !sendAll(client_, std::string(buffer, static_cast<std::size_t>(n)))) closePair();
      }
    }
  }

  std::string host_;
  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  int wake_ = -1;
  int client_ = -1;
  int server_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool cutting_ = false;
  bool silenced_ = false;
  int connections_ = 0;
  std::optional<std::regex> hold_;
  std::string held_;
  std::string fromClient_;
};
