#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

// A plain TCP connection to the server on 127.0.0.1, for clients that do not behave; from a chosen
// loopback address when given (all of 127.0.0.0/8 reaches the server, each a client address of its own).
class RawConnection {
 public:
  explicit RawConnection(int port, const std::string& source = "") : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (!source.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A guard against a test that would otherwise wait for good; the server's deadlines are far shorter.
    timeval guard{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // For a request whose answer may rightly wait on a loaded machine (queued password checks).
  void guardFor(int seconds) {
    const timeval guard{seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything the server sends until it closes the connection (or the guard runs out).
  std::string readToEnd() {
    std::string text = pending_;
    pending_.clear();
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closedByPeer_ = got == 0 || errno == ECONNRESET;
        return text;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // What the server sent up to the end of its answer's headers.
  std::string readHead() {
    while (pending_.find("\r\n\r\n") == std::string::npos && fill()) {
    }
    const std::size_t end = pending_.find("\r\n\r\n");
    const std::string head = pending_.substr(0, end == std::string::npos ? end : end + 4);
    pending_.erase(0, head.size());
    return head;
  }
  struct Answer {
    int status = 0;  // 0 when none came whole
    std::string head;
    std::string body;
  };
  // One whole answer (with a Content-Length), leaving what follows it for the next read.
  Answer readAnswer() {
    Answer answer;
    answer.head = readHead();
    if (answer.head.rfind("HTTP/1.1 ", 0) != 0) return answer;
    std::size_t length = 0;
    if (const auto at = answer.head.find("Content-Length: "); at != std::string::npos) {
      length = std::strtoul(answer.head.c_str() + at + 16, nullptr, 10);
    }
    while (pending_.size() < length && fill()) {
    }
    if (pending_.size() < length) return answer;
    answer.body = pending_.substr(0, length);
    pending_.erase(0, length);
    answer.status = std::atoi(answer.head.c_str() + 9);
    return answer;
  }
  // True when the server closed the connection (EOF or reset) before anything more came; checked at
  // once, without waiting, when `wait` is false.
  bool closed(bool wait = true) {
    char byte;
    const ssize_t got = ::recv(fd_, &byte, 1, wait ? 0 : MSG_DONTWAIT);
    if (got > 0) pending_ += byte;
    return got == 0 || (got < 0 && errno == ECONNRESET);
  }
  bool closedByPeer() const { return closedByPeer_; }
  // Appends what came next (what an earlier read left first); false at the end of the connection.
  bool readSome(std::string& into) {
    if (!pending_.empty()) {
      into += pending_;
      pending_.clear();
      return true;
    }
    const std::size_t had = into.size();
    into.resize(had + 65536);
    const ssize_t got = ::recv(fd_, into.data() + had, 65536, 0);
    into.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return got > 0;
  }
  // Gone at once (a reset, not a close): what was sent stays readable for the server, an answer fails.
  void reset() {
    const linger now{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool fill() {
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  bool connected_ = false;
  bool closedByPeer_ = false;
  std::string pending_;  // read but not yet returned
};
