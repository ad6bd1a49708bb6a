#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Frames HTTP/1.1 requests out of the bytes a connection delivers, one at a time, so that a worker is
// handed only a whole request and a body is cut as soon as it passes its limit. What it hands on is
// plain: one head whose every line it checked, one Host (HTTP/1.1), at most one Content-Length, a
// Connection of "close" or "Keep-Alive" only, and no Transfer-Encoding, Content-Encoding or Expect (a chunked body is undone here; a coded one is refused, so nothing after
// it unpacks a body past its limit), at most one range, and the body. Takes bytes only, so it can be
// fuzzed.
namespace cfserver {

class RequestReader final {
 public:
  struct Limits {
    std::size_t head = 16 << 10;  // the request line and the headers, their line ends included
    // The largest body of a request of this method and target (what the request is for decides).
    std::function<std::size_t(std::string_view method, std::string_view target)> body =
        [](std::string_view, std::string_view) { return std::size_t{1} << 20; };
    // The request line, its CRLF included: httplib's own bound, past which it answers 414 itself and
    // keeps the connection.
    std::size_t line = 8 << 10;
  };
  enum class State { Incomplete, Complete, Refused };

  explicit RequestReader(Limits limits);

  void append(std::string_view bytes);
  // Frames what is held: a whole request, a refusal (the connection then ends), or more is needed.
  State frame();

  // Of a complete request, and of a refused one whose head was read (headRead()): the request line
  // and headers as handed on, and the body.
  const std::string& head() const { return head_; }
  std::string_view body() const;
  std::string_view method() const { return method_; }
  bool headRead() const { return headRead_; }

  // Of a refused request: the status to answer and why, in a few words for the log.
  int refusal() const { return refusal_; }
  const char* reason() const { return reason_; }

  // True once for a head that asked to be told before its body is sent ("Expect: 100-continue")
  // whose body is welcome and has not begun to arrive.
  bool takeContinue();
  // Some byte of a request is held; its head has been read and its body is awaited.
  bool started() const { return !in_.empty() || headRead_; }
  bool inBody() const { return headRead_ && state_ == State::Incomplete; }
  // Of a request whose head was read: the body's announced length, or for a chunked one its limit.
  std::uint64_t bodyAtMost() const { return chunkedBody_ ? limit_ : length_; }
  // The memory held for the request under way and what came after it: what its buffers hold room for.
  std::size_t held() const { return in_.capacity() + chunked_.capacity() + head_.capacity(); }
  // The bytes in those buffers.
  std::size_t bytes() const { return in_.size() + chunked_.size() + head_.size(); }

  // Drops the complete request; the bytes after it (a pipelined request) stay to be framed.
  void next();
  // Refuses the request under way for a reason found outside it (the server too busy to hold it).
  State refuse(int status, const char* reason);
  // Gives back every buffer: the connection only drains what its client still sends.
  void drop();

 private:
  State readHead();
  State readChunks();

  const Limits limits_;
  State state_ = State::Incomplete;
  std::string in_;      // bytes not yet framed; after the head, the body and what follows
  std::size_t scan_ = 0;  // where the search for the head's end goes on
  std::string head_;
  std::string method_;
  bool headRead_ = false;
  bool expectsContinue_ = false;
  int refusal_ = 0;
  const char* reason_ = "";

  std::size_t limit_ = 0;  // of this request's body
  // A body with a length lies in in_ after the head; a chunked one is gathered in chunked_.
  bool chunkedBody_ = false;
  std::uint64_t length_ = 0;
  std::string chunked_;
  enum class Chunk { Size, Data, DataEnd, Trailers } chunk_ = Chunk::Size;
  std::uint64_t chunkLeft_ = 0;
  std::size_t trailerBytes_ = 0;
};

}  // namespace cfserver
