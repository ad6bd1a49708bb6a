#include <openssl/err.h>

#include <algorithm>

#include "server/FrontConnection.h"
#include "server/Log.h"

// The front's side of one request: the stream httplib reads it from and writes its answer to, the
// request parked and resumed, and a file handed to the answer.
namespace cfserver {

namespace front_detail {
thread_local void* serving = nullptr;
thread_local FileBody pendingFile;
}  // namespace front_detail

namespace {

using front_detail::pendingFile;
using front_detail::serving;
// The stand-in for a file's bytes: never read, only recognised.
const char kFileStandIn = 0;
// An answer this long is written as it grows rather than held whole.
constexpr std::size_t kWriteAt = 256 << 10;

const char* statusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

}  // namespace

// What httplib reads one request from and writes its answer to.
class Front::Exchange final : public httplib::Stream {
 public:
  Exchange(Front& front, Connection& connection, std::string_view head, std::string_view body)
      : front_(front), connection_(connection), head_(head), body_(body) {}
  bool is_readable() const override { return at_ < head_.size() + body_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    std::size_t given = 0;
    while (given < size && at_ < head_.size() + body_.size()) {
      const std::string_view part = at_ < head_.size() ? head_.substr(at_) : body_.substr(at_ - head_.size());
      const std::size_t take = std::min(size - given, part.size());
      std::copy_n(part.data(), take, ptr + given);
      given += take;
      at_ += take;
    }
    return static_cast<ssize_t>(given);
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    // A parked request's first answer is never sent.
    if (connection_.parked) return static_cast<ssize_t>(size);
    if (ptr == &kFileStandIn) {
      if (pendingFile.fd < 0 || pendingFile.length != size || connection_.file.fd >= 0) return -1;
      connection_.file = pendingFile;
      pendingFile = {};
      return static_cast<ssize_t>(size);
    }
    // Nothing follows a file: httplib is handed one range at most.
    if (connection_.file.fd >= 0) return -1;
    connection_.out.append(ptr, size);
    // Failures show at the last flush, which ends the connection.
    if (connection_.out.size() - connection_.sent >= kWriteAt) front_.flush(connection_);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.peer.address;
    port = connection_.peer.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.local.address;
    port = connection_.local.port;
  }
  socket_t socket() const override { return connection_.fd; }

 private:
  Front& front_;
  Connection& connection_;
  const std::string_view head_;
  const std::string_view body_;
  std::size_t at_ = 0;
};

int Front::refusal() { return serving ? static_cast<Connection*>(serving)->reader.refusal() : 0; }

const char* Front::refusalReason() { return serving ? static_cast<Connection*>(serving)->reader.reason() : ""; }

std::shared_ptr<Front::Parked> Front::park() {
  auto& connection = *static_cast<Connection*>(serving);
  connection.parked.reset(new Parked(*connection.front, &connection));
  return connection.parked;
}

void Front::unpark() {
  if (serving) static_cast<Connection*>(serving)->parked.reset();
}

std::shared_ptr<void> Front::carried() { return serving ? static_cast<Connection*>(serving)->carried : nullptr; }

bool Front::sendFile(int fd, std::uint64_t offset, std::uint64_t length, httplib::DataSink& sink) {
  if (pendingFile.fd >= 0) ::close(pendingFile.fd);
  pendingFile = {fd, offset, length};
  const bool written = sink.write(&kFileStandIn, static_cast<std::size_t>(length));
  // Not taken by the stream (a parked request's answer): the file is not sent.
  if (pendingFile.fd >= 0) ::close(pendingFile.fd);
  pendingFile = {};
  return written;
}

bool Front::takeDownload() {
  auto& connection = *static_cast<Connection*>(serving);
  if (connection.download) return true;
  AddressShare& share = *connection.share;
  if (share.downloads.fetch_add(1) >= connection.front->settings_.downloadsPerAddress) {
    share.downloads.fetch_sub(1);
    return false;
  }
  connection.download = true;
  return true;
}

void Front::Parked::resume(std::shared_ptr<void> carried) {
  carried_ = std::move(carried);
  // Whichever comes second, this or its worker leaving it, hands the connection on.
  if (state_.fetch_or(kResumed) & kLeft) front_.wake(*static_cast<Connection*>(connection_));
}

void Front::wake(Connection& connection) {
  // A connected socket is writable at once: the next free worker serves the request again.
  arm(connection, kOut);
}

void Front::serveRequest(Connection& connection) {
  RequestReader& reader = connection.reader;
  if (reader.refusal() != 0) connection.closeAfter = true;
  if (reader.refusal() != 0 && !reader.headRead()) {
    // Nothing of it can be handed on: a short answer of our own, and the connection ends.
    logLine("refused a request from " + connection.peer.address + ": " + reader.reason());
    connection.out += "HTTP/1.1 " + std::to_string(reader.refusal()) + " " + statusText(reader.refusal()) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return;
  }
  Exchange exchange(*this, connection, reader.head(), reader.refusal() != 0 ? std::string_view() : reader.body());
  bool close = false;
  serving = &connection;
  try {
    serve_(exchange, close);
  } catch (const std::exception& error) {
    logLine(std::string("serving a request failed: ") + error.what());
    close = true;
  }
  serving = nullptr;
  connection.closeAfter = connection.closeAfter || close;
}


}  // namespace cfserver
