#pragma once

// The crowds the load benchmark sets beside its reads: connections that hold on, sign-ins at once,
// answers never read, and strangers' uploads held open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/LoadHelpers.h"
#include "tests/server/RawConnection.h"

namespace load_crowds {

using Clock = std::chrono::steady_clock;

// Connections that hold on: 2,000 that never send (twenty addresses of a hundred, within one
// address's share) and 100 that send a byte of a head that never ends every 100 ms. Each one the
// server cuts is opened again at once, as an attacker would.
class HeldConnections {
 public:
  HeldConnections(int port, std::string slowHead) : port_(port), slowHead_(std::move(slowHead)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < 2100; ++i) {
      held_.push_back({-1, i < 2000 ? "127.0.1." + std::to_string(1 + i / 100) : "127.0.2.1", i >= 2000, 0});
      open(held_.back());
    }
    thread_ = std::thread([this] { run(); });
  }
  ~HeldConnections() {
    stop_ = true;
    thread_.join();
    for (Held& each : held_) ::close(each.fd);
    ::close(epoll_);
  }
  HeldConnections(const HeldConnections&) = delete;
  HeldConnections& operator=(const HeldConnections&) = delete;
  int reopened() const { return reopened_; }

 private:
  struct Held {
    int fd;
    std::string source;
    bool slow;
    std::size_t sent;
  };

  void open(Held& each) {
    each.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    each.sent = 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, each.source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port_));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(each.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(each.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      throw std::runtime_error("cannot hold a connection from " + each.source);
    }
    epoll_event event{EPOLLIN | EPOLLRDHUP, {.ptr = &each}};
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, each.fd, &event);
  }

  void run() {
    auto trickle = Clock::now();
    epoll_event events[256];
    while (!stop_) {
      const int ready = ::epoll_wait(epoll_, events, 256, 20);
      for (int i = 0; i < ready; ++i) {
        Held& each = *static_cast<Held*>(events[i].data.ptr);
        ::close(each.fd);
        open(each);
        ++reopened_;
      }
      if (Clock::now() < trickle) continue;
      trickle += std::chrono::milliseconds(100);
      for (Held& each : held_) {
        if (!each.slow) continue;
        const char byte = each.sent < slowHead_.size() ? slowHead_[each.sent] : 'a';
        if (::send(each.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++each.sent;
      }
    }
  }

  const int port_;
  const std::string slowHead_;
  int epoll_ = -1;
  std::deque<Held> held_;  // addresses stay put for the epoll set
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

// 128 clients of one address signing in, each again as soon as it is answered, until stopped.
class SignInCrowd {
 public:
  SignInCrowd(int port, const std::string& request) {
    for (int i = 0; i < 128; ++i) {
      threads_.emplace_back([this, port, request] {
        RawConnection client(port, "127.0.0.2");
        while (!stop_) {
          if (!client.send(request)) return;
          const int status = client.readAnswer().status;
          if (status == 200) ++signedIn_;
          else if (status == 503) ++busy_;
          else return;
        }
      });
    }
    // Every one of them has a sign-in under way before the reads begin.
    while (signedIn_ + busy_ < 128) std::this_thread::yield();
  }
  ~SignInCrowd() {
    stop_ = true;
    for (std::thread& each : threads_) each.join();
  }
  SignInCrowd(const SignInCrowd&) = delete;
  SignInCrowd& operator=(const SignInCrowd&) = delete;
  int signedIn() const { return signedIn_; }
  int busy() const { return busy_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> signedIn_{0};
  std::atomic<int> busy_{0};
  std::vector<std::thread> threads_;
};

// 128 answers of a 16 MiB object that two addresses asked for and never read (an address is sent at
// most 64 objects at once).
class UnreadAnswers {
 public:
  UnreadAnswers(int port, const std::string& target) {
    for (int i = 0; i < 128; ++i) {
      clients_.push_back(std::make_unique<RawConnection>(port, i < 64 ? "127.0.0.3" : "127.0.0.4"));
      if (!clients_.back()->send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") ||
          clients_.back()->readHead().rfind("HTTP/1.1 200", 0) != 0) {
        throw std::runtime_error("the object was not answered");
      }
    }
  }

 private:
  std::vector<std::unique_ptr<RawConnection>> clients_;
};

// Strangers' uploads held open: 16 addresses of 32 connections, each with 1 MiB of a 16 MiB object's
// body sent, the rest never (512 MiB asked for, past the server's bound of 256).
class UploadFlood {
 public:
  explicit UploadFlood(int port) : held_(load_helpers::heldUploads(port, "127.0.9.", 16, 32, 1 << 20)) {}

 private:
  std::vector<std::unique_ptr<RawConnection>> held_;
};

}  // namespace load_crowds
