#include "platform/webkit/SignalChannel.h"

#include <errno.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// A frame: its length (4 bytes, this machine's order), then a "(sumv)" value: the name, the message's
// number when it asks for a reply (else 0) and the parameters.
constexpr const char* kFrameType = "(sumv)";
constexpr std::size_t kHeader = sizeof(std::uint32_t);

}  // namespace

std::pair<int, int> SignalChannel::socketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {-1, -1};
  return {fds[0], fds[1]};
}

std::shared_ptr<SignalChannel> SignalChannel::open(int fd, Receiver receiver) {
  std::shared_ptr<SignalChannel> channel(new SignalChannel(fd, std::move(receiver)));
  channel->watch();
  return channel;
}

SignalChannel::SignalChannel(int fd, Receiver receiver) : fd_(fd), receiver_(std::move(receiver)) {}

SignalChannel::~SignalChannel() { close(); }

void SignalChannel::close() {
  if (fd_ < 0) return;
  if (source_) g_source_remove(source_);
  source_ = 0;
  ::close(fd_);
  fd_ = -1;
  receiver_ = nullptr;
  in_.clear();
  out_.clear();
  auto awaited = std::move(awaited_);
  awaited_.clear();
  for (auto& [serial, reply] : awaited) reply(nullptr);
}

// Reading waits while frames are handed over: a receiver that runs a nested loop gets no frame inside
// it, and the rest follow in order once it returns.
void SignalChannel::watch() {
  if (fd_ < 0) return;
  const auto wanted =
      GIOCondition((dispatching_ ? 0 : G_IO_IN | G_IO_HUP | G_IO_ERR) | (out_.empty() ? 0 : G_IO_OUT));
  if ((source_ != 0) == (wanted != 0) && wanted == watched_) return;
  if (source_) g_source_remove(source_);
  source_ = 0;
  watched_ = wanted;
  if (wanted) source_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd_, wanted, onReady, this, nullptr);
}

gboolean SignalChannel::onReady(gint, GIOCondition condition, gpointer data) {
  auto keep = static_cast<SignalChannel*>(data)->shared_from_this();
  if (condition & G_IO_OUT) keep->flush();
  if (keep->isOpen() && (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR))) keep->readAvailable();
  // A closed channel or a changed watch has removed this source already.
  return G_SOURCE_CONTINUE;
}

void SignalChannel::readAvailable() {
  // At most this much a turn: a writer that keeps the socket full does not hold the loop.
  constexpr std::size_t kTurn = 1 << 20;
  bool ended = false;
  char buffer[64 * 1024];
  for (std::size_t taken = 0; taken < kTurn;) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
      // A short read took all there was: asking again would only hear so, and every system call costs.
      // What comes later wakes the watch again.
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  if (dispatchFrames() && ended) close();
}

// Hands over every whole frame read so far, in order, each taken out before its receiver runs; false
// when the channel closed meanwhile.
bool SignalChannel::dispatchFrames() {
  dispatching_ = true;
  watch();
  while (isOpen() && in_.size() >= kHeader) {
    std::uint32_t length = 0;
    std::memcpy(&length, in_.data(), kHeader);
    if (length > kMaximumFrame) {
      close();
      break;
    }
    if (in_.size() - kHeader < length) break;
    GBytes* bytes = g_bytes_new(in_.data() + kHeader, length);
    in_.erase(0, kHeader + length);
    GVariant* frame = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(kFrameType), bytes, FALSE));
    g_bytes_unref(bytes);
    dispatch(frame);
    g_variant_unref(frame);
  }
  dispatching_ = false;
  watch();
  return isOpen();
}

void SignalChannel::dispatch(GVariant* frame) {
  if (!receiver_) return;
  const gchar* name = nullptr;
  guint32 serial = 0;
  GVariant* maybe = nullptr;
  g_variant_get(frame, "(&su@mv)", &name, &serial, &maybe);
  GVariant* params = unboxed(maybe);
  g_variant_unref(maybe);
  // The receiver may close the channel; what it holds stays until it returns.
  Receiver receiver = receiver_;
  receiver(*this, name, params, serial);
  if (params) g_variant_unref(params);
}

GVariant* SignalChannel::boxed(GVariant* params) {
  return g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, params ? g_variant_new_variant(params) : nullptr);
}

GVariant* SignalChannel::unboxed(GVariant* maybe) {
  GVariant* box = g_variant_get_maybe(maybe);
  GVariant* params = box ? g_variant_get_variant(box) : nullptr;
  if (box) g_variant_unref(box);
  return params;
}

void SignalChannel::receiveReply(std::uint32_t serial, GVariant* params) {
  const auto awaited = awaited_.find(serial);
  if (awaited == awaited_.end()) return;
  Reply reply = std::move(awaited->second);
  awaited_.erase(awaited);
  reply(params);
}

bool SignalChannel::send(const std::string& name, GVariant* params, Reply answered) {
  if (params) g_variant_ref_sink(params);
  std::uint32_t serial = answered ? nextSerial_ : 0;
  GVariant* frame = g_variant_ref_sink(g_variant_new("(su@mv)", name.c_str(), serial, boxed(params)));
  if (params) g_variant_unref(params);
  const std::size_t size = g_variant_get_size(frame);
  const bool fits = isOpen() && size <= kMaximumFrame;
  if (fits) {
    if (answered) {
      if (++nextSerial_ == 0) nextSerial_ = 1;
      awaited_[serial] = std::move(answered);
    }
    const auto length = static_cast<std::uint32_t>(size);
    out_.append(reinterpret_cast<const char*>(&length), kHeader);
    out_.append(static_cast<const char*>(g_variant_get_data(frame)), size);
  }
  g_variant_unref(frame);
  if (fits) flush();
  return fits;
}

// Writes what the socket takes now; the rest goes when it is writable again.
bool SignalChannel::flush() {
  std::size_t at = 0;
  while (at < out_.size()) {
    const ssize_t n = ::send(fd_, out_.data() + at, out_.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close();
    return false;
  }
  out_.erase(0, at);
  watch();
  return true;
}
