// Bytes into the local app server's request framing, handed over in pieces whose size the first byte
// sets, as a connection delivers them: plain, chunked, coded and pipelined requests, refusals.
// Whatever is framed stays within its limit and, framed again, is the same one whole request: no
// reader of what the server hands on can find a second request, or another body, in it. And the
// body a handler sees, once httplib has read the request as the server hands it on (unpacking what a
// coding packed), is never larger than that limit.
#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "server/RequestReader.h"

namespace {

std::size_t limitOf(std::string_view method, std::string_view) { return method == "PUT" ? 4096 : 512; }
// The head's limit below; the reader bounds a chunk's size line at the same.
constexpr std::size_t kUnframedAtMost = 1024;
constexpr std::size_t kRequestLine = 512;

const cfserver::RequestReader::Limits& limits() {
  static const cfserver::RequestReader::Limits made{kUnframedAtMost, limitOf, kRequestLine};
  return made;
}

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// One request's bytes for httplib to read; its answer is dropped.
class Bytes final : public httplib::Stream {
 public:
  explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
  bool is_readable() const override { return at_ < bytes_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    const std::size_t take = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, take, ptr);
    at_ += take;
    return static_cast<ssize_t>(take);
  }
  ssize_t write(const char*, std::size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 1;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 2;
  }
  socket_t socket() const override { return -1; }

 private:
  const std::string bytes_;
  std::size_t at_ = 0;
};

// httplib's request handling as the server uses it, every route recording the body it is handed.
class Handlers final : public httplib::Server {
 public:
  Handlers() {
    const auto record = [this](const httplib::Request& in, httplib::Response&) {
      seen = in.body.size();
      method = in.method;
    };
    Get(".*", record);
    Post(".*", record);
    Put(".*", record);
    Patch(".*", record);
    Delete(".*", record);
    Options(".*", record);
  }
  void serve(const std::string& bytes) {
    seen = 0;
    method.clear();
    Bytes stream(bytes);
    bool closed = false;
    process_request(stream, false, closed, nullptr);
  }
  std::size_t seen = 0;
  std::string method;
};

Handlers& handlers() {
  static Handlers made;
  return made;
}

// Frames what the reader holds: each whole request checked and dropped, up to a refusal or a part.
void frameAll(cfserver::RequestReader& reader) {
  using State = cfserver::RequestReader::State;
  for (;;) {
    const State state = reader.frame();
    if (state == State::Incomplete) {
      // While a body arrives, what is kept of it stays within its limit, and what waits to be framed
      // is at most a head or a chunk's size line or trailers: a chunked body is never held whole
      // before its size is known.
      check(!reader.headRead() || reader.body().size() <= limitOf(reader.method(), {}));
      check(reader.bytes() - reader.head().size() - reader.body().size() <= kUnframedAtMost);
      (void)reader.takeContinue();
      return;
    }
    if (state == State::Refused) {
      const int status = reader.refusal();
      check(status == 400 || status == 413 || status == 414 || status == 415 || status == 417 || status == 431 ||
            status == 501);
      check(!reader.headRead() || reader.head().ends_with("\r\n\r\n"));
      return;
    }
    const std::string head = reader.head();
    const std::string body(reader.body());
    check(head.ends_with("\r\n\r\n") && body.size() <= limitOf(reader.method(), {}));
    cfserver::RequestReader again(limits());
    again.append(head + body);
    check(again.frame() == State::Complete && again.head() == head && again.body() == body);
    again.next();
    check(!again.started());
    handlers().serve(head + body);
    check(handlers().seen <= limitOf(handlers().method, {}));
    reader.next();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const std::string input = fuzz::text(data + 1, size - 1);
  cfserver::RequestReader reader(limits());
  for (std::size_t at = 0; at < input.size() && reader.frame() != cfserver::RequestReader::State::Refused; at += step) {
    reader.append(std::string_view(input).substr(at, step));
    frameAll(reader);
  }
  return 0;
}
