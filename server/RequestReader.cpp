#include "server/RequestReader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace cfserver {

namespace {

constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxChunkLine = 1024;
// A connection keeps buffers of this size between requests; a large body's go back to the system.
constexpr std::size_t kKeptCapacity = 64 << 10;

bool tokenChar(unsigned char c) { return c > 0x20 && c < 0x7F && !std::strchr("\"(),/:;<=>?@[\\]{}", c); }

bool token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!tokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Field values and chunk extensions: any byte but the controls (a tab excepted).
bool fieldText(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool named(std::string_view name, const char* expected) {
  return name.size() == std::strlen(expected) && ::strncasecmp(name.data(), expected, name.size()) == 0;
}

// Calls `each` with every trimmed, non-empty element of a comma-separated list.
template <typename Each>
void forEachListed(std::string_view list, Each&& each) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view element = trim(list.substr(0, comma));
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

RequestReader::RequestReader(Limits limits) : limits_(std::move(limits)) {}

void RequestReader::append(std::string_view bytes) { in_.append(bytes); }

std::string_view RequestReader::body() const {
  if (chunkedBody_) return chunked_;
  return std::string_view(in_).substr(0, static_cast<std::size_t>(length_));
}

RequestReader::State RequestReader::refuse(int status, const char* reason) {
  // A chunked request's head waits for its length; refused, it is handed on as it stands.
  if (headRead_ && !head_.ends_with("\r\n\r\n")) head_.append("\r\n");
  refusal_ = status;
  reason_ = reason;
  return state_ = State::Refused;
}

RequestReader::State RequestReader::frame() {
  if (state_ != State::Incomplete) return state_;
  if (!headRead_) {
    const State state = readHead();
    if (state != State::Incomplete || !headRead_) return state;
  }
  if (chunkedBody_) return readChunks();
  if (in_.size() >= length_) state_ = State::Complete;
  return state_;
}

RequestReader::State RequestReader::readHead() {
  // Empty lines before a request line are passed over: some clients send one after a body.
  std::size_t blank = 0;
  while (in_.compare(blank, 2, "\r\n") == 0) blank += 2;
  if (blank > 0) {
    in_.erase(0, blank);
    scan_ = 0;
  }
  // A request line past httplib's bound would be answered there and the connection kept.
  if (in_.size() >= limits_.line && !std::memchr(in_.data(), '\n', limits_.line)) {
    return refuse(414, "request line too long");
  }
  std::size_t end = 0;
  for (std::size_t at = scan_; at < in_.size();) {
    const void* found = std::memchr(in_.data() + at, '\n', in_.size() - at);
    if (!found) break;
    const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - in_.data());
    // A bare line feed would end a line for one reader and not for another.
    if (newline == 0 || in_[newline - 1] != '\r') return refuse(400, "a line not ended by CRLF");
    if (newline >= 3 && in_[newline - 2] == '\n') {
      end = newline + 1;
      break;
    }
    at = newline + 1;
  }
  if (end == 0) {
    if (in_.size() > limits_.head) return refuse(431, "head too large");
    scan_ = in_.size();
    return State::Incomplete;
  }
  if (end > limits_.head) return refuse(431, "head too large");

  // The request line.
  const std::string_view text(in_.data(), end - 4);  // the lines, CRLF between them
  std::size_t lineEnd = text.find("\r\n");
  const std::string_view line = text.substr(0, lineEnd);
  const std::size_t firstSpace = line.find(' ');
  const std::size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
  if (secondSpace == std::string_view::npos) return refuse(400, "bad request line");
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string_view version = line.substr(secondSpace + 1);
  bool targetFine = !target.empty();
  for (const char c : target) targetFine = targetFine && static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
  if (!token(method) || !targetFine || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return refuse(400, "bad request line");
  }

  // The headers. Those that frame the body are read here and not handed on as they came.
  std::vector<std::string_view> kept;
  bool rewrite = false;
  bool lengthGiven = false;
  bool lengthsDiffer = false;
  bool lengthBad = false;
  std::vector<std::string> codings;
  bool contentCoded = false;
  std::vector<std::string_view> ranges;
  std::size_t hosts = 0;
  bool closeAsked = false;
  bool keepAliveAsked = false;
  bool expectsOther = false;
  std::size_t headers = 0;
  while (lineEnd != std::string_view::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = text.find("\r\n", start);
    const std::string_view header = text.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
    if (++headers > kMaxHeaders) return refuse(431, "too many headers");
    const std::size_t colon = header.find(':');
    // A name must touch its colon; a line begun by a blank would fold into the line before.
    if (colon == std::string_view::npos || !token(header.substr(0, colon))) return refuse(400, "bad header line");
    const std::string_view name = header.substr(0, colon);
    const std::string_view value = trim(header.substr(colon + 1));
    if (!fieldText(value) || header.find('\r') != std::string_view::npos) return refuse(400, "bad header value");
    if (named(name, "Content-Length")) {
      std::size_t values = 0;
      forEachListed(value, [&](std::string_view each) {
        ++values;
        std::uint64_t number = 0;
        if (each.size() > 18 || each.find_first_not_of("0123456789") != std::string_view::npos) {
          lengthBad = true;
          return;
        }
        for (const char digit : each) number = number * 10 + static_cast<std::uint64_t>(digit - '0');
        if (lengthGiven && number != length_) lengthsDiffer = true;
        length_ = number;
        if (lengthGiven) rewrite = true;
        lengthGiven = true;
      });
      if (values == 0) lengthBad = true;
    } else if (named(name, "Transfer-Encoding")) {
      forEachListed(value, [&](std::string_view each) {
        std::string coding(each);
        for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        codings.push_back(std::move(coding));
      });
      rewrite = true;
    } else if (named(name, "Content-Encoding")) {
      // No client of ours codes a body, and one unpacked after this would pass every limit counted here.
      forEachListed(value, [&](std::string_view each) { contentCoded = contentCoded || !named(each, "identity"); });
      rewrite = true;
    } else if (named(name, "Range")) {
      ranges.push_back(header);
      rewrite = true;
    } else if (named(name, "Expect")) {
      expectsContinue_ = named(value, "100-continue");
      expectsOther = expectsOther || !expectsContinue_;
      rewrite = true;
    } else if (named(name, "Connection")) {
      // Its options are tokens, in any case and any order; httplib knows only the exact word.
      forEachListed(value, [&](std::string_view each) {
        closeAsked = closeAsked || named(each, "close");
        keepAliveAsked = keepAliveAsked || named(each, "keep-alive");
      });
      rewrite = true;
    } else {
      // Which site a request is for must not be in doubt.
      if (named(name, "Host")) ++hosts;
      kept.push_back(header);
    }
  }

  method_ = std::string(method);
  headRead_ = true;
  const bool chunked = !codings.empty();
  // With both, or with codings this server cannot undo, where the body ends is not certain: refused
  // at once, and the connection ends, so no byte of that body is taken for a request.
  const char* refusal = nullptr;
  int status = 400;
  if (lengthBad) {
    refusal = "bad Content-Length";
  } else if (lengthsDiffer) {
    refusal = "two different lengths";
  } else if (chunked && lengthGiven) {
    refusal = "both a length and a transfer coding";
  } else if (chunked && version == "HTTP/1.0") {
    refusal = "a transfer coding in HTTP/1.0";
  } else if (chunked && codings.back() != "chunked") {
    refusal = "chunked is not the last coding";
  } else if (chunked && std::count(codings.begin(), codings.end(), "chunked") > 1) {
    refusal = "chunked twice";
  } else if (chunked && codings.size() > 1) {
    status = 501;
    refusal = "a transfer coding other than chunked";
  } else if (hosts > 1) {
    refusal = "two Host headers";
  } else if (hosts == 0 && version == "HTTP/1.1") {
    refusal = "no Host header";
  } else if (expectsOther) {
    status = 417;
    refusal = "an expectation other than 100-continue";
  } else if (contentCoded) {
    status = 415;
    refusal = "a content coding";
  } else if (limit_ = limits_.body(method_, target); length_ > limit_) {
    status = 413;
    refusal = "body past its limit";
  }
  // One range is answered from where it starts; several may be ignored, as a server may, and are, so
  // that an answer is one part.
  if (ranges.size() == 1 && ranges.front().find(',') == std::string_view::npos) kept.push_back(ranges.front());
  // The head as handed on: as it came when nothing in it needs saying otherwise, else the request
  // line and the headers but those that frame the body.
  if (rewrite || refusal) {
    head_.reserve(end);
    head_.assign(line).append("\r\n");
    for (const std::string_view header : kept) head_.append(header).append("\r\n");
    if (closeAsked) {
      head_.append("Connection: close\r\n");
    } else if (keepAliveAsked) {
      head_.append("Connection: Keep-Alive\r\n");
    }
  } else {
    head_.assign(in_, 0, end);
  }
  in_.erase(0, end);
  scan_ = 0;
  if (refusal) {
    head_.append("\r\n");
    expectsContinue_ = false;
    return refuse(status, refusal);
  }
  chunkedBody_ = chunked;
  if (lengthGiven && rewrite) head_.append("Content-Length: ").append(std::to_string(length_)).append("\r\n");
  if (!chunked && rewrite) head_.append("\r\n");
  expectsContinue_ = expectsContinue_ && (chunked || length_ > 0);
  // Room for a small body at once; a larger one grows as it comes, so a length announced and never
  // sent takes no memory (each connection's buffers count in the bytes held for all).
  if (!chunked && length_ > 0) in_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length_, kKeptCapacity)));
  return State::Incomplete;
}

RequestReader::State RequestReader::readChunks() {
  std::size_t at = 0;
  bool complete = false;
  while (!complete) {
    if (chunk_ == Chunk::Size || chunk_ == Chunk::Trailers) {
      const std::size_t newline = in_.find('\n', at);
      const std::size_t bound = chunk_ == Chunk::Size ? kMaxChunkLine : limits_.head - std::min(limits_.head, trailerBytes_);
      if (newline == std::string::npos) {
        if (in_.size() - at > bound) return refuse(400, "chunk line too long");
        break;
      }
      if (newline - at > bound) return refuse(400, "chunk line too long");
      if (newline == at || in_[newline - 1] != '\r') return refuse(400, "a line not ended by CRLF");
      std::string_view line(in_.data() + at, newline - 1 - at);
      at = newline + 1;
      if (chunk_ == Chunk::Trailers) {
        // Trailer fields are read past and dropped: nothing here uses them.
        trailerBytes_ += line.size() + 2;
        if (!fieldText(line)) return refuse(400, "bad trailer line");
        complete = line.empty();
        continue;
      }
      std::uint64_t size = 0;
      std::size_t digits = 0;
      for (; digits < line.size() && hexDigit(line[digits]) >= 0; ++digits) {
        size = size * 16 + static_cast<std::uint64_t>(hexDigit(line[digits]));
        // Cut as soon as the body would pass its limit, before any byte of this chunk is read.
        if (size > limit_ - chunked_.size()) return refuse(413, "body past its limit");
      }
      const std::string_view extension = trim(line.substr(digits));
      if (digits == 0 || (!extension.empty() && extension.front() != ';') || !fieldText(extension)) {
        return refuse(400, "bad chunk size");
      }
      chunkLeft_ = size;
      chunk_ = size == 0 ? Chunk::Trailers : Chunk::Data;
    } else if (chunk_ == Chunk::Data) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, in_.size() - at));
      chunked_.append(in_, at, take);
      at += take;
      chunkLeft_ -= take;
      if (chunkLeft_ > 0) break;
      chunk_ = Chunk::DataEnd;
    } else {
      if (in_.size() - at < 2) break;
      if (in_.compare(at, 2, "\r\n") != 0) return refuse(400, "chunk not ended by CRLF");
      at += 2;
      chunk_ = Chunk::Size;
    }
  }
  in_.erase(0, at);
  if (!complete) return State::Incomplete;
  head_.append("Content-Length: ").append(std::to_string(chunked_.size())).append("\r\n\r\n");
  return state_ = State::Complete;
}

bool RequestReader::takeContinue() {
  const bool bodyBegun = !in_.empty() || !chunked_.empty() || chunk_ != Chunk::Size;
  const bool tell = expectsContinue_ && state_ == State::Incomplete && headRead_ && !bodyBegun;
  if (bodyBegun || tell) expectsContinue_ = false;
  return tell;
}

void RequestReader::drop() {
  next();
  std::string().swap(in_);
  std::string().swap(head_);
  std::string().swap(chunked_);
}

void RequestReader::next() {
  if (!chunkedBody_) in_.erase(0, static_cast<std::size_t>(length_));
  state_ = State::Incomplete;
  scan_ = 0;
  head_.clear();
  method_.clear();
  headRead_ = false;
  expectsContinue_ = false;
  refusal_ = 0;
  reason_ = "";
  limit_ = 0;
  chunkedBody_ = false;
  length_ = 0;
  chunked_.clear();
  chunk_ = Chunk::Size;
  chunkLeft_ = 0;
  trailerBytes_ = 0;
  if (chunked_.capacity() > kKeptCapacity) std::string().swap(chunked_);
  if (in_.capacity() > kKeptCapacity) in_.shrink_to_fit();
}

}  // namespace cfserver
