#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

// One end of a web view's own socket to its page's process. The engine's user messages go through a
// thread of each process on the way (four hand-overs per message); the bridge's signals go here
// instead, from the page's main thread straight to the view's. Messages are a name and parameters
// (as in a user message) and arrive in the order they were sent. A message may ask for a reply; the
// other side answers with a message of its own (the view's waits for the page to run the scripts sent
// before it, which go through the engine), handed in with `receiveReply`. Everything runs on the
// thread of the default main context.
class SignalChannel : public std::enable_shared_from_this<SignalChannel> {
 public:
  // Gets the reply's parameters; nullptr when there are none or the channel closed first.
  using Reply = std::function<void(GVariant* params)>;
  // `serial` is not 0 when the sender awaits a reply to it; the parameters may be nullptr.
  using Receiver =
      std::function<void(SignalChannel& from, const std::string& name, GVariant* params, std::uint32_t serial)>;

  // A frame holds at most this much: no peer of ours sends more in one message.
  static constexpr std::size_t kMaximumFrame = 256u << 20;

  // A connected pair of sockets (ours, the peer's); {-1, -1} when none could be made.
  static std::pair<int, int> socketPair();

  // Takes `fd` and watches it; `receiver` gets every message in order.
  static std::shared_ptr<SignalChannel> open(int fd, Receiver receiver);
  ~SignalChannel();
  SignalChannel(const SignalChannel&) = delete;
  SignalChannel& operator=(const SignalChannel&) = delete;

  // Sends `params` (taken when floating; may be nullptr) under `name`; `answered`, when given, gets
  // the reply. False when the channel is closed or the message too long for it: nothing was sent and
  // `answered` is not called. True once queued: a write that then fails closes the channel (and
  // answers what waits with nothing), as a peer that went would.
  bool send(const std::string& name, GVariant* params, Reply answered = nullptr);
  // The reply to this side's message `serial`, however it came; one not awaited is dropped.
  void receiveReply(std::uint32_t serial, GVariant* params);

  // Parameters that may be absent as one "mv" value (taking `params` when floating), and back (a new
  // reference, or nullptr).
  static GVariant* boxed(GVariant* params);
  static GVariant* unboxed(GVariant* maybe);
  bool isOpen() const { return fd_ >= 0; }
  // Stops at once: no more messages reach the receiver; replies still awaited get nullptr.
  void close();

 private:
  SignalChannel(int fd, Receiver receiver);
  static gboolean onReady(gint fd, GIOCondition condition, gpointer data);
  void readAvailable();
  bool dispatchFrames();
  void dispatch(GVariant* frame);

  bool flush();
  void watch();

  int fd_ = -1;
  guint source_ = 0;
  bool dispatching_ = false;
  GIOCondition watched_ = GIOCondition(0);
  Receiver receiver_;
  std::string in_;
  std::string out_;
  std::uint32_t nextSerial_ = 1;
  std::map<std::uint32_t, Reply> awaited_;
};
