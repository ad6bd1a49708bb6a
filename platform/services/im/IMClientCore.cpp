#include "platform/services/im/IMClientCore.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strophe.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <future>
#include <system_error>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

namespace {

constexpr const char* kReceiptsNs = "urn:xmpp:receipts";
constexpr const char* kMarkersNs = "urn:xmpp:chat-markers:0";
constexpr const char* kPingNs = "urn:xmpp:ping";
constexpr const char* kTimeNs = "urn:xmpp:time";
using IMStanza::kDiscoInfoNs;
constexpr const char* kDelayNs = "urn:xmpp:delay";
constexpr const char* kHintsNs = "urn:xmpp:hints";
constexpr const char* kCarbonsNs = "urn:xmpp:carbons:2";
using IMStanza::kForwardNs;
using IMStanza::kMaxIdLength;

std::int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// TLS may be left off only when the server is this machine.
bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// A user name as a folder name: letters, digits, '-', '_' and '.' kept, every other byte as %XX,
// and a name made only of dots escaped too, so it never leaves the stores' folder.
std::string folderName(const std::string& user) {
  std::string out;
  bool onlyDots = true;
  for (unsigned char c : user) {
    if (c != '.') onlyDots = false;
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  if (onlyDots) {
    std::string escaped;
    for (std::size_t i = 0; i < user.size(); ++i) escaped += "%2E";
    return escaped;
  }
  return out;
}

// The core whose kit thread this is; libstrophe's socket callback has no user data of its own.
thread_local IMClientCore* t_loopOwner = nullptr;

// Two clients in one process that sign in at the same moment (both reconnecting after the server
// came back) fail each other's SCRAM proofs inside libstrophe, so its event handling runs for one
// client at a time. It never waits here: the kit's thread waits in its own poll, unlocked.
void runStropheOnce(xmpp_ctx_t* ctx) {
  static std::mutex stropheMutex;
  std::lock_guard<std::mutex> lock(stropheMutex);
  xmpp_run_once(ctx, 0);
}

// The longest the kit's thread sleeps with a connection open, so libstrophe's own timers (connect,
// stream negotiation and sign-off time-outs) still fire; traffic and posted work wake it at once.
// Nothing else may wait for it.
constexpr int kIdlePollMs = 250;

// How long a one-to-one message waits for its receiver's receipt before the server is asked
// whether it took it.
constexpr auto kReceiptWait = std::chrono::milliseconds(500);

// What a message whose fate is unknown is looked up from: its stamp is the client's idea of the
// server's clock when it was made, and the archive's whole seconds.
constexpr std::int64_t kSettleMargin = 10'000;

constexpr const char* kHeldElsewhere = "the account signed in on another device";

// The longest a manual clock's move waits for the kit's thread, which never blocks: only a stuck
// kit reaches it.
constexpr auto kTurnGuard = std::chrono::seconds(10);

Clock::time_point clockNow() { return Clock::current().now(); }

void signalWake(int fd) {
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// libstrophe reports a refused sign-in and a lost connection alike (no error, never connected);
// only its log tells them apart.
// (A dropped connection logs its own "cannot authenticate" too; only the server's SASL failure counts.)
void logHandler(void* userdata, xmpp_log_level_t, const char* area, const char* message) {
  if (!area || !message) return;
  const std::string_view text(message);
  // Anything libstrophe did but write (it logs each write as "SENT: ...") may have queued a write.
  if (text.rfind("SENT:", 0) != 0) static_cast<IMClientCore*>(userdata)->noteStropheActivity();
  if (std::string_view(area) != "xmpp") return;
  if (text.rfind("SASL ", 0) == 0 && text.find("auth failed") != std::string_view::npos) {
    static_cast<IMClientCore*>(userdata)->noteAuthenticationFailed();
  }
}

// Keepalive as libstrophe sets it, and no Nagle delay: chat stanzas are small and waited for.
int socketOptions(xmpp_conn_t* conn, void* sock) {
  if (t_loopOwner) t_loopOwner->noteSocket(*static_cast<int*>(sock));
  int rc = xmpp_sockopt_cb_keepalive(conn, sock);
  int one = 1;
  setsockopt(*static_cast<int*>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return rc;
}

void connectionHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                       void* userdata) {
  static_cast<IMClientCore*>(userdata)->handleConnectionEvent(conn, event, error,
                                                              streamError ? streamError->type : -1);
}

int messageHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  return static_cast<IMClientCore*>(userdata)->handleStanza(stanza);
}

int iqHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  return static_cast<IMClientCore*>(userdata)->handleIq(stanza);
}

int presenceHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  return static_cast<IMClientCore*>(userdata)->handlePresence(stanza);
}

int iqAnswerHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  return static_cast<IMClientCore*>(userdata)->handleIqAnswer(stanza);
}

// An XEP-0199 ping to `to`. Answered in order with what was written before it, so its answer also
// says the server took that.
xmpp_stanza_t* pingStanza(xmpp_ctx_t* ctx, const std::string& to, const char* id = nullptr) {
  xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", id);
  xmpp_stanza_set_to(iq, to.c_str());
  xmpp_stanza_add_child_ex(iq, IMStanza::element(ctx, "ping", kPingNs), 0);
  return iq;
}

int heldAnswerHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  static_cast<IMClientCore*>(userdata)->endCheck(stanza);
  return 0;
}

}  // namespace

IMClientCore::IMClientCore() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmpp_initialize();
    // libstrophe writes with plain send(): a server gone mid-write must fail that write, not end
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
  });
  idleWakeMs_ = kIdlePollMs;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([this] { loop(); });
  clockObservation_ = ClockObservation::start([this] { awaitTurn(); });
}

IMClientCore::~IMClientCore() {
  shutdown();
  if (!thread_.joinable()) ::close(wakeFd_);
}

void IMClientCore::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    loopEnded_ = true;
  }
  turnTaken_.notify_all();
  // Before the members it reads go, on whichever thread the kit ends.
  clockObservation_.reset();
  signalWake(wakeFd_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::optional<double> IMClientCore::reconnectDelayForTesting() const {
  std::lock_guard<std::mutex> lock(turnMutex_);
  if (!shownReconnectDue_) return std::nullopt;
  return std::max(0.0, std::chrono::duration<double>(*shownReconnectDue_ - clockNow()).count());
}

void IMClientCore::awaitTurn() {
  if (std::this_thread::get_id() == thread_.get_id()) return;
  std::unique_lock<std::mutex> lock(turnMutex_);
  if (loopEnded_) return;
  const std::uint64_t asked = ++turnsAsked_;
  signalWake(wakeFd_);
  if (!turnTaken_.wait_for(lock, kTurnGuard, [&] { return turnsTaken_ >= asked || loopEnded_; })) {
    std::fprintf(stderr, "IM: the kit's thread did not take the clock's move in time\n");
  }
}

void IMClientCore::onMain(std::function<void()> task) { DispatchQueue::main().async(std::move(task)); }

IMOptions IMClientCore::options() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_;
}

IMResult IMClientCore::initialize(const IMOptions& options) {
  if (options.appkey.empty() || options.appkey.find('#') == std::string::npos || options.domain.empty()) {
    return IMError::make(IMError::InvalidParameter, "invalid app key or server");
  }
  std::string host = options.chatServer.empty() ? options.domain : options.chatServer;
  if (options.allowPlainOnLoopback && !isLoopback(host)) {
    return IMError::make(IMError::InvalidParameter, "plain connections are for loopback only");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = options;
  initialized_ = true;
  return std::nullopt;
}

std::string IMClientCore::currentUsername() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loggedIn_ ? username_ : std::string();
}

std::shared_ptr<IMStore> IMClientCore::store() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_;
}

std::int64_t IMClientCore::serverNowMs() const { return systemNowMs() + serverOffsetMs_.load(); }

std::string IMClientCore::bareJid(const std::string& user) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return user + "@" + options_.domain;
}

void IMClientCore::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stopped loop never runs it, and a task holding this object would keep it alive for good
    // (an upload that ends after the client is gone); it is dropped outside the lock.
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  signalWake(wakeFd_);
}

void IMClientCore::loop() {
  t_loopOwner = this;
  log_ = std::make_unique<xmpp_log_t>();
  log_->handler = logHandler;
  log_->userdata = this;
  ctx_ = xmpp_ctx_new(nullptr, log_.get());
  for (;;) {
    // The clock's moves asked for before this turn's tasks are taken: the turn answers them.
    std::uint64_t asked;
    {
      std::lock_guard<std::mutex> lock(turnMutex_);
      asked = turnsAsked_;
    }
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    pump();
    if (connReleasePending_) releaseConnection();
    if (reconnectScheduled_ && !conn_ && clockNow() >= reconnectDue_) {
      reconnectScheduled_ = false;
      {
        std::lock_guard<std::mutex> lock(turnMutex_);
        shownReconnectDue_.reset();
      }
      startConnection();
      continue;
    }
    // A ping it queues is written once the socket takes it (the wait below watches for that).
    auto due = checkLiveness();
    if (conn_ && !awaitingReceipt_.empty()) due = std::min(due, receiptDue_);
    if (reconnectScheduled_ && !conn_) due = std::min(due, reconnectDue_);
    {
      std::lock_guard<std::mutex> lock(turnMutex_);
      turnsTaken_ = asked;
      shownReconnectDue_ = reconnectScheduled_ && !conn_ ? std::optional(reconnectDue_) : std::nullopt;
    }
    turnTaken_.notify_all();
    waitForWork(idleWakeMs_, due);
  }
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    loopEnded_ = true;
  }
  turnTaken_.notify_all();
  if (conn_) {
    xmpp_disconnect(conn_);
    for (int i = 0; i < 50 && !connReleasePending_; ++i) {
      runStropheOnce(ctx_);
      if (!connReleasePending_) waitForWork(10);
    }
    xmpp_conn_release(conn_);
    conn_ = nullptr;
  }
  xmpp_ctx_free(ctx_);
  ctx_ = nullptr;
  // Tasks never run hold references to this object.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
  }
}

// Writes what the work just done queued and reads what has come, without waiting; then the store
// work held back for those writes.
void IMClientCore::pump() {
  if (conn_) {
    runStrophe();
    flushConfirmations();
    // What the handlers answered (receipts, confirmations) goes before the store work below.
    if (conn_ && !connReleasePending_ && xmpp_conn_send_queue_len(conn_) > 0) runStrophe();
  }
  for (auto& work : std::exchange(afterWrite_, {})) work();
}

// libstrophe writes only at the start of a run, and its send queue counts only our stanzas: what
// its own handlers queue (the stream's opening and restarts, each sign-in step, the session, stream
// management's answers) would wait for the next wake, and the server waits for it. So it runs
// again while a run did more than write.
void IMClientCore::runStrophe() {
  // A TLS stream may hold more decrypted bytes than one read takes, which the socket's poll does
  // not show.
  const int passes = xmpp_conn_is_secured(conn_) ? 4 : 1;
  for (int i = 0; i < 16 && conn_ && !connReleasePending_; ++i) {
    stropheActive_ = false;
    runStropheOnce(ctx_);
    if (i + 1 >= passes && !stropheActive_) break;
  }
}

// Sleeps until work is posted, the socket can be read (or written, while libstrophe has something
// to write or is connecting), the clock reaches `due` or, with a connection, at most capMs. A manual
// clock never reaches a due time by itself: its moves wake the loop (awaitTurn).
void IMClientCore::waitForWork(int capMs, TimePoint due) {
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
  int timeoutMs = -1;
  if (conn_) {
    timeoutMs = capMs;
    if (socket_ >= 0) {
      fds[1].fd = socket_;
      fds[1].events = POLLIN;
      if (xmpp_conn_send_queue_len(conn_) > 0 || xmpp_conn_is_connecting(conn_)) fds[1].events |= POLLOUT;
    } else {
      timeoutMs = capMs < 0 ? 5 : std::min(capMs, 5);  // libstrophe has not opened its socket yet
    }
  }
  Clock& clock = Clock::current();
  if (due != TimePoint::max() && !clock.isManual()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due - clock.now());
    const int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 24 * 3600 * 1000));
    timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
  }
  ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
  std::uint64_t count;
  while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void IMClientCore::startConnection() {
  IMOptions options;
  std::string user, password;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    options = options_;
    user = username_;
    password = password_;
  }
  conn_ = xmpp_conn_new(ctx_);
  connEnded_ = false;
  authFailedThisAttempt_ = false;
  socket_ = -1;
  attemptStarted_ = clockNow();
  keepAliveOut_ = false;
  everConnectedThisAttempt_ = false;
  checking_ = mustCheck_;
  heldElsewhere_ = false;
  std::string jid = user + "@" + options.domain + "/" + options.resource;
  checkedJid_ = jid;
  if (checking_) jid += "." + IMMessage::newMessageId();
  xmpp_conn_set_jid(conn_, jid.c_str());
  xmpp_conn_set_pass(conn_, password.c_str());
  std::string host = options.chatServer.empty() ? options.domain : options.chatServer;
  long flags = options.allowPlainOnLoopback && isLoopback(host) ? XMPP_CONN_FLAG_DISABLE_TLS
                                                                 : XMPP_CONN_FLAG_MANDATORY_TLS;
  // No stream management: a reconnection is a new session (never resumed), the server's answer to
  // the confirmation ping already says what it took, and a dead session is then ended at once (what
  // comes meanwhile is kept offline) rather than held for a resumption that never comes. It only
  // added an acknowledgement request and answer to every stanza on the way.
  flags |= XMPP_CONN_FLAG_DISABLE_SM;
  xmpp_conn_set_flags(conn_, flags);
  if (!options.caFile.empty()) xmpp_conn_set_cafile(conn_, options.caFile.c_str());
  xmpp_conn_set_sockopt_callback(conn_, socketOptions);
  if (xmpp_connect_client(conn_, host.c_str(), static_cast<unsigned short>(options.chatPort), connectionHandler,
                          this) != XMPP_EOK) {
    handleConnectionEvent(conn_, XMPP_CONN_FAIL, -1, -1);
  }
}

void IMClientCore::releaseConnection() {
  connReleasePending_ = false;
  if (!conn_) return;
  xmpp_conn_release(conn_);
  conn_ = nullptr;
  socket_ = -1;
  // Requests waiting on that connection will not be answered.
  auto handlers = std::move(iqHandlers_);
  iqHandlers_.clear();
  confirmations_.clear();
  for (auto& [id, waiting] : handlers) {
    if (waiting.handler) waiting.handler(nullptr);
  }
}

void IMClientCore::scheduleReconnect() {
  static const double delays[] = {0.2, 0.5, 1, 2, 4, 8};
  double delay = delays[std::min<int>(reconnectAttempts_, 5)];
  ++reconnectAttempts_;
  reconnectDue_ = clockNow() + Clock::seconds(delay);
  reconnectScheduled_ = true;
}

IMClientCore::TimePoint IMClientCore::checkLiveness() {
  const TimePoint now = clockNow();
  const auto seconds = [](double s) { return Clock::seconds(std::max(0.0, s)); };
  Clock::duration pingInterval, dead, sendTimeout;
  {
    // Read on every turn of the loop: the three values, not a copy of all the options.
    std::lock_guard<std::mutex> lock(mutex_);
    pingInterval = seconds(options_.pingIntervalSeconds);
    dead = seconds(options_.deadConnectionSeconds);
    sendTimeout = seconds(options_.sendTimeoutSeconds);
  }
  auto next = TimePoint::max();
  const auto until = [&](TimePoint due) {
    if (due > now) next = std::min(next, due);
    return due <= now;
  };
  // Sends that never went out in time fail. One written to the server is not known to have failed:
  // it stays on its way until the server's archive or a receipt settles it.
  std::vector<std::string> late;
  for (const auto& [id, send] : pending_) {
    if (!uploading_.count(id) && !settling_.count(id) && send.message->status() == IMMessage::Pending &&
        until(send.since + sendTimeout)) {
      late.push_back(id);
    }
  }
  if (!late.empty()) confirm(late, IMError::make(IMError::Timeout, "the server did not take the message in time"));
  // Requests a caller waits on end unanswered once their time is up; a late answer is dropped.
  std::vector<IqHandler> expired;
  for (auto it = iqHandlers_.begin(); it != iqHandlers_.end();) {
    if (until(it->second.due)) {
      expired.push_back(std::move(it->second.handler));
      it = iqHandlers_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& handler : expired) {
    if (handler) handler(nullptr);
  }

  if (conn_ && !connReleasePending_ && !connEnded_) {
    bool gone = false;
    if (!everConnectedThisAttempt_) {
      // A server that takes the connection and then says nothing (stopped, or its host gone).
      gone = until(attemptStarted_ + dead);
    } else if (connected_) {
      // A request with nothing at all heard since it went: the server no longer answers.
      for (const auto& [id, waiting] : iqHandlers_) {
        if (waiting.sent > lastHeard_ && until(waiting.sent + dead)) gone = true;
      }
      if (!gone && !keepAliveOut_ && until(lastHeard_ + pingInterval)) {
        keepAliveOut_ = true;
        sendIq(pingStanza(ctx_, options().domain), [this](xmpp_stanza_t*) { keepAliveOut_ = false; });
        next = std::min(next, now + dead);
      }
    } else if (checking_ && mustCheck_ && until(checkDue_)) {
      // The question whether another device holds the account went unanswered.
      endCheck(nullptr);
    }
    if (gone) {
      // libstrophe would wait for the server to close the stream: the socket is shut instead, which
      // ends the connection at its next read, and the usual reconnection follows.
      droppedAsDead_ = true;
      if (socket_ >= 0) {
        ::shutdown(socket_, SHUT_RDWR);
      } else {
        xmpp_disconnect(conn_);
      }
    }
  }
  if (connected_ && !retryCatchUp_.empty() && until(catchUpRetryDue_)) {
    for (const auto& key : std::exchange(retryCatchUp_, {})) startCatchUp(key);
  }
  return next;
}

void IMClientCore::handleConnectionEvent(_xmpp_conn_t* conn, int event, int error, int streamErrorType) {
  // Only the current connection counts, and it ends once: libstrophe may report an end twice, and a
  // second report must not release the connection made after it.
  if (conn != conn_ || connEnded_) return;
  auto self = shared_from_this();
  if (event == XMPP_CONN_CONNECT) {
    everConnectedThisAttempt_ = true;
    lastHeard_ = clockNow();
    reconnectAttempts_ = 0;
    refusals_ = 0;
    if (checking_) {
      askWhetherHeldElsewhere();
      return;
    }
    connected_ = true;
    takenOver_ = false;
    xmpp_handler_add(conn_, messageHandler, nullptr, "message", nullptr, this);
    xmpp_handler_add(conn_, iqHandler, nullptr, "iq", nullptr, this);
    xmpp_handler_add(conn_, presenceHandler, nullptr, "presence", nullptr, this);
    afterConnected();
    if (loginWaiter_) {
      auto waiter = std::move(loginWaiter_);
      loginWaiter_ = nullptr;
      waiter(std::nullopt);
    }
    onMain([self] { self->clientDelegates_.forEach([](IMClientDelegate& d) { d.connectionStateDidChange(true); }); });
    return;
  }
  if (event != XMPP_CONN_DISCONNECT && event != XMPP_CONN_FAIL) return;
  connEnded_ = true;
  bool wasConnected = connected_.exchange(false);
  connReleasePending_ = true;
  const bool droppedAsDead = std::exchange(droppedAsDead_, false);
  // Stanzas written but not answered go again on the next connection.
  unconfirmed_.clear();
  awaitingReceipt_.clear();
  present_.clear();
  entering_.clear();
  // Who is behind a nick is asked again in each room entered on the next connection.
  occupants_.clear();
  // Each archive is caught up again after the next connection; what came live here is kept as
  // its position.
  for (auto& [key, sync] : sync_) {
    if (sync.inSync) saveLivePosition(key);
    sync.inSync = false;
  }
  if (logoutWaiter_) {
    auto waiter = std::move(logoutWaiter_);
    logoutWaiter_ = nullptr;
    waiter();
    return;
  }
  if (loginWaiter_ && checking_ && everConnectedThisAttempt_) {
    // A sign-in after another device took the account asked first whether it still holds it.
    if (heldElsewhere_) {
      auto waiter = std::move(loginWaiter_);
      loginWaiter_ = nullptr;
      stayOffline_ = true;
      loggedIn_ = false;
      waiter(IMError::make(IMError::LoggedInElsewhere, kHeldElsewhere));
      return;
    }
    if (!mustCheck_) {
      // Free again: the sign-in follows at once, and answers the waiting caller.
      reconnectDue_ = clockNow();
      reconnectScheduled_ = true;
      return;
    }
  }
  if (loginWaiter_) {
    auto waiter = std::move(loginWaiter_);
    loginWaiter_ = nullptr;
    bool refused = authFailedThisAttempt_;
    waiter(refused ? IMError::make(IMError::AuthenticationFailed, "user name or password is wrong")
                   : IMError::make(IMError::ServerNotReachable, "the IM server cannot be reached"));
    return;
  }
  if (wasConnected) {
    onMain([self] { self->clientDelegates_.forEach([](IMClientDelegate& d) { d.connectionStateDidChange(false); }); });
  }
  if (stayOffline_ || !loggedIn_) return;
  // Another device has the account now: this session is over (a later sign-in comes back once the
  // account is free), and what never went fails, stored, so the user can send it again; what was
  // written waits to be settled then. The store stays open.
  const auto endSession = [this](int code, const char* why, bool allOfIt) {
    stayOffline_ = true;
    loggedIn_ = false;
    reconnectScheduled_ = false;
    std::vector<std::string> ids;
    for (const auto& [id, send] : pending_) {
      if (allOfIt || send.message->status() == IMMessage::Pending) ids.push_back(id);
    }
    confirm(ids, IMError::make(code, why));
  };
  if (streamErrorType == XMPP_SE_CONFLICT || heldElsewhere_) {
    takenOver_ = true;
    endSession(IMError::LoggedInElsewhere, kHeldElsewhere, false);
    onMain([self] { self->clientDelegates_.forEach([](IMClientDelegate& d) { d.userAccountDidLoginFromOtherDevice(); }); });
    return;
  }
  // The server ended the session without saying why. It says conflict when another sign-in takes
  // the account, but that can go unread: libstrophe writes before it reads, and a write that fails
  // on the closed socket ends the connection with the reason still in it (and under TLS its bytes
  // cannot be looked at). Signing in again would take the account back from the new device, so the
  // server is asked first. A connection that timed out was not ended by the server.
  // Nor did it end one the kit dropped itself as no longer answering.
  if (!checking_ && everConnectedThisAttempt_ && streamErrorType < 0 && error != ETIMEDOUT && !droppedAsDead) {
    mustCheck_ = true;
  }
  // The account is gone when the server ends the session as not authorized, or keeps refusing the
  // sign-in: a server that has just restarted turns sign-ins away for a moment too.
  if (authFailedThisAttempt_) {
    if (refusals_++ == 0) firstRefusal_ = clockNow();
  } else {
    refusals_ = 0;
  }
  bool keepsRefusing = refusals_ >= 3 && clockNow() - firstRefusal_ >= std::chrono::seconds(5);
  if (streamErrorType == XMPP_SE_NOT_AUTHORIZED || keepsRefusing) {
    endSession(IMError::NotLoggedIn, "the account was removed from the server", true);
    onMain([self] { self->clientDelegates_.forEach([](IMClientDelegate& d) { d.userAccountDidRemoveFromServer(); }); });
    return;
  }
  if (checking_ && !mustCheck_) {
    // Answered, and nobody else holds the account: signing in again at once.
    reconnectDue_ = clockNow();
    reconnectScheduled_ = true;
    return;
  }
  scheduleReconnect();
}

// Signed in under a resource of its own, the kit asks whatever holds its usual resource: the server
// answers at once when nothing does, and another device of this account answers a ping. No presence
// is sent, so nothing meant for the account comes to this connection.
void IMClientCore::askWhetherHeldElsewhere() {
  const std::string id = "held" + std::to_string(nextId_++);
  xmpp_stanza_t* iq = pingStanza(ctx_, checkedJid_, id.c_str());
  xmpp_id_handler_add(conn_, heldAnswerHandler, id.c_str(), this);
  checkDue_ = clockNow() + Clock::seconds(options().requestTimeoutSeconds);
  xmpp_send(conn_, iq);
  xmpp_stanza_release(iq);
}

// A device that holds the resource answers; the server answers for an empty one with an error. No
// answer in time leaves a session of ours the network dropped, which signing in ends.
void IMClientCore::endCheck(xmpp_stanza_t* answer) {
  if (!checking_ || !mustCheck_) return;
  mustCheck_ = false;
  heldElsewhere_ = answer && IMStanza::type(answer) == "result" && xmpp_stanza_get_from(answer) &&
                   checkedJid_ == xmpp_stanza_get_from(answer);
  xmpp_disconnect(conn_);
}

void IMClientCore::afterConnected() {
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  sendStanza(presence);
  // The server's clock, so time stamps are the server's.
  std::string domain = options().domain;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", nullptr);
  xmpp_stanza_set_to(iq, domain.c_str());
  xmpp_stanza_add_child_ex(iq, IMStanza::element(ctx_, "time", kTimeNs), 0);
  std::int64_t asked = systemNowMs();
  sendIq(iq, [this, asked](xmpp_stanza_t* answer) {
    if (!answer || IMStanza::type(answer) != "result") return;
    auto utc = IMStanza::childText(xmpp_stanza_get_child_by_name_and_ns(answer, "time", kTimeNs), "utc");
    if (auto offset = IMStanza::clockOffset(utc, asked, systemNowMs())) serverOffsetMs_ = *offset;
  });
  // Copies of what this account's other clients send and receive.
  xmpp_stanza_t* carbons = xmpp_iq_new(ctx_, "set", nullptr);
  xmpp_stanza_add_child_ex(carbons, IMStanza::element(ctx_, "enable", kCarbonsNs), 0);
  sendIq(carbons, nullptr);
  ++connectionSerial_;
  // The positions before anything of this session is stored: the account's own archive, then each
  // room's as it is entered.
  ensurePosition("");
  rejoinRooms();
  startCatchUp("");
  // Whatever the server never confirmed goes again, oldest first; receivers drop repeats by id. What
  // was written may have been taken (and archived): the archive is asked first, so that it does not
  // hold it twice.
  if (auto store = this->store()) {
    std::vector<IMMessagePtr> written;
    for (const auto& stored : store->unconfirmedOutgoing()) {
      auto it = pending_.find(stored->messageId());
      if (it == pending_.end()) it = pending_.emplace(stored->messageId(), PendingSend{stored, nullptr}).first;
      if (settling_.count(stored->messageId())) continue;
      if (stored->status() == IMMessage::Delivering) {
        it->second.message->setStatus(IMMessage::Delivering);
        written.push_back(it->second.message);
      } else {
        transmit(it->second.message);
      }
    }
    settle(written);
  }
}

// Looks the messages up in the archives they went to (the account's own for one-to-one chats, the
// room's for a group), from a little before each was made: one found there is confirmed, one not
// found goes again. Nothing is decided without an answer (the next connection asks again).
void IMClientCore::settle(const std::vector<IMMessagePtr>& messages) {
  if (messages.empty()) return;
  for (const auto& m : messages) settling_.insert(m->messageId());
  auto self = shared_from_this();
  const std::uint64_t serial = connectionSerial_;
  std::thread([self, messages, serial] {
    // Per archive and peer: the earliest stamp, and the ids looked for.
    std::map<std::pair<std::string, std::string>, std::int64_t> from;
    for (const auto& m : messages) {
      const bool group = m->chatType() != IMMessage::Chat;
      const auto key = std::make_pair(group ? self->roomJid(m->to()) : std::string(),
                                      group ? std::string() : self->bareJid(m->to()));
      auto it = from.find(key);
      if (it == from.end() || m->timestamp() < it->second) from[key] = m->timestamp();
    }
    const std::string me = self->currentUsername();
    std::set<std::string> found;
    bool answered = true;
    for (const auto& [key, earliest] : from) {
      ArchiveQuery query;
      query.archive = key.first;
      query.with = key.second;
      query.start = IMStanza::formatStamp(earliest - kSettleMargin);
      query.max = 100;
      for (int pages = 0; pages < 20; ++pages) {
        ArchivePage page = self->queryArchive(query);
        if (!page.answered) {
          answered = false;
          break;
        }
        for (const auto& m : page.messages) {
          if (m->direction() == IMMessage::Send && m->from() == me) found.insert(m->senderMessageId());
        }
        if (page.refused || page.complete || page.last.empty()) break;
        query.start.clear();
        query.after = page.last;
      }
      if (!answered) break;
    }
    self->post([self, messages, serial, found = std::move(found), answered] {
      for (const auto& m : messages) self->settling_.erase(m->messageId());
      if (!answered || serial != self->connectionSerial_ || !self->connected_) return;
      std::vector<std::string> taken;
      for (const auto& m : messages) {
        auto it = self->pending_.find(m->messageId());
        if (it == self->pending_.end()) continue;
        if (found.count(m->messageId())) {
          taken.push_back(m->messageId());
        } else {
          self->transmit(it->second.message);
        }
      }
      self->confirm(taken, std::nullopt);
    });
  }).detach();
}

void IMClientCore::sendStanza(xmpp_stanza_t* stanza) {
  if (conn_ && connected_) xmpp_send(conn_, stanza);
  xmpp_stanza_release(stanza);
}

bool IMClientCore::goesAtOnce(const IMMessage& message) const {
  if (!connected_) return false;
  const IMMessageBody body = message.body();
  if (body.hasAttachment() && body.remotePath.empty()) return false;
  return message.chatType() == IMMessage::Chat || present_.count(message.to()) > 0;
}

void IMClientCore::transmit(const IMMessagePtr& message) {
  IMMessageBody body = message->body();
  if (body.hasAttachment() && body.remotePath.empty()) {
    // The file goes up first, off this thread; the message follows with its address.
    std::string id = message->messageId();
    if (!uploading_.insert(id).second) return;
    auto self = shared_from_this();
    std::thread([self, message, body, id]() mutable {
      IMResult error = self->uploadAttachment(body);
      self->post([self, message, body, id, error] {
        self->uploading_.erase(id);
        if (error) {
          self->confirm({id}, error);
          return;
        }
        message->setBody(body);
        if (auto store = self->store()) store->updateMessage(*message);
        if (self->connected_ && self->pending_.count(id)) self->transmit(message);
      });
    }).detach();
    return;
  }
  auto encoded = IMPayloadCodec::encode(message->body(), message->ext(), message->chatType());
  bool group = message->chatType() != IMMessage::Chat;
  // Only occupants may speak in a room: a group not entered on this connection is entered first.
  if (group && !present_.count(message->to())) {
    enterThenSend(message->to());
    return;
  }
  std::string to = group ? roomJid(message->to()) : bareJid(message->to());
  const char* type = group ? "groupchat" : "chat";
  xmpp_stanza_t* stanza = xmpp_message_new(ctx_, type, to.c_str(), message->messageId().c_str());
  xmpp_message_set_body(stanza, encoded.bodyText.c_str());
  if (!encoded.payload.empty()) {
    xmpp_stanza_t* payload = IMStanza::element(ctx_, "payload", IMPayloadCodec::kNamespace);
    IMStanza::addText(ctx_, payload, encoded.payload);
    xmpp_stanza_add_child_ex(stanza, payload, 0);
  }
  if (message->chatType() == IMMessage::Chat) {
    xmpp_stanza_add_child_ex(stanza, IMStanza::element(ctx_, "request", kReceiptsNs), 0);
    xmpp_stanza_add_child_ex(stanza, IMStanza::element(ctx_, "markable", kMarkersNs), 0);
  }
  // Our server ends the stream of a client that sends more, and the message would go again after
  // every reconnection: it fails here instead. Written out, a character takes at most six bytes.
  const std::size_t most = (encoded.bodyText.size() + encoded.payload.size()) * 6 + to.size() + 1024;
  if (most > IMStanza::kMaxStanzaBytes &&
      IMStanza::writtenSize(stanza).value_or(SIZE_MAX) > IMStanza::kMaxStanzaBytes) {
    xmpp_stanza_release(stanza);
    confirm({message->messageId()},
            IMError::make(IMError::MessageSendFailed, "the message is too large to send"));
    return;
  }
  sendStanza(stanza);
  if (message->status() != IMMessage::Delivering) {
    message->setStatus(IMMessage::Delivering);
    // Written once the stanza is out, so the store is not on the message's way.
    afterWrite_.push_back([this, message] {
      if (auto store = this->store()) store->updateMessageStatus(message->messageId(), message->status());
    });
  }
  unconfirmed_.push_back(message->messageId());
}

// Entering a room that does not exist would make it, so the room is asked first; then it is
// entered and what waits for it goes (the server handles the two in order), or it all fails.
void IMClientCore::enterThenSend(const std::string& groupId) {
  if (!entering_.insert(groupId).second) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", nullptr);
  xmpp_stanza_set_to(iq, roomJid(groupId).c_str());
  xmpp_stanza_add_child_ex(iq, IMStanza::element(ctx_, "query", kDiscoInfoNs), 0);
  sendIq(iq, [this, groupId](xmpp_stanza_t* answer) {
    entering_.erase(groupId);
    // Without an answer the connection is gone: the messages go again after the next one.
    if (!answer) return;
    std::vector<std::string> waiting;
    for (const auto& [id, send] : pending_) {
      if (send.message->chatType() != IMMessage::Chat && send.message->to() == groupId) waiting.push_back(id);
    }
    if (IMStanza::type(answer) != "result") {
      confirm(waiting, IMError::make(IMError::MessageSendFailed, "the group does not exist"));
      return;
    }
    if (!present_.count(groupId)) joinRoom(groupId);
    for (const auto& id : waiting) {
      auto it = pending_.find(id);
      if (it != pending_.end()) transmit(it->second.message);
    }
  });
}

// One ping after the messages written: the server answers in order, so its answer confirms that it
// took every one of them. A one-to-one message asks its receiver for a receipt, which says the
// server took it too, and spares the server a ping and its answer on every message: the ping waits
// a while for those receipts and goes only for what none has answered (a receiver away). A group's
// message gets no receipt, so it is asked about at once, with whatever else waits.
void IMClientCore::flushConfirmations() {
  if (!conn_ || !connected_) return;
  const auto now = clockNow();
  if (!unconfirmed_.empty()) {
    const bool receipted = std::all_of(unconfirmed_.begin(), unconfirmed_.end(), [this](const std::string& id) {
      auto it = pending_.find(id);
      return it != pending_.end() && it->second.message->chatType() == IMMessage::Chat;
    });
    if (awaitingReceipt_.empty()) receiptDue_ = now + kReceiptWait;
    awaitingReceipt_.insert(awaitingReceipt_.end(), unconfirmed_.begin(), unconfirmed_.end());
    unconfirmed_.clear();
    if (receipted && now < receiptDue_) return;
  } else if (awaitingReceipt_.empty() || now < receiptDue_) {
    return;
  }
  std::string id = "c" + std::to_string(nextId_++);
  confirmations_[id] = std::move(awaitingReceipt_);
  awaitingReceipt_.clear();
  xmpp_stanza_t* iq = pingStanza(ctx_, options().domain, id.c_str());
  sendIq(iq, [this, id](xmpp_stanza_t* answer) {
    auto it = confirmations_.find(id);
    if (it == confirmations_.end()) return;
    auto ids = std::move(it->second);
    confirmations_.erase(it);
    if (answer) confirm(ids, std::nullopt);
  });
}

void IMClientCore::confirm(const std::vector<std::string>& messageIds, const IMResult& error, bool storeStatus) {
  auto store = this->store();
  for (const auto& id : messageIds) {
    auto it = pending_.find(id);
    if (it == pending_.end()) continue;
    PendingSend send = std::move(it->second);
    pending_.erase(it);
    send.message->setStatus(error ? IMMessage::Failed : IMMessage::Succeed);
    // The status alone: the peer's receipt may have been stored since this copy was made.
    if (store && storeStatus) store->updateMessageStatus(id, send.message->status());
    auto self = shared_from_this();
    onMain([self, send, error] {
      if (send.completion) send.completion(send.message, error);
      self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messageStatusDidChange(send.message, error); });
    });
  }
}

void IMClientCore::failAllPending(const IMError& error) {
  std::vector<std::string> ids;
  for (const auto& [id, send] : pending_) ids.push_back(id);
  confirm(ids, error);
}

// Kept as failed, so it is there after a restart and can be sent again once signed in; without a
// store (never signed in) there is nowhere to keep it.
void IMClientCore::failUnsent(const IMMessagePtr& message, const SendCompletion& completion, const IMError& error) {
  message->setStatus(IMMessage::Failed);
  if (auto store = this->store()) {
    if (!store->insertMessage(*message, message->chatType())) store->updateMessageStatus(message->messageId(), IMMessage::Failed);
  }
  onMain([message, completion, error] {
    if (completion) completion(message, error);
  });
}

static_assert(IMPayloadCodec::kMaxTextWireBytes + 8 * 1024 <= IMStanza::kMaxStanzaBytes,
              "a text the kit sends leaves room for the rest of its stanza");

void IMClientCore::sendMessage(const IMMessagePtr& message, SendCompletion completion) {
  auto store = this->store();
  if (message->messageId().empty()) message->setMessageId(IMMessage::newMessageId());
  // Kept and shown as it goes (a message made elsewhere than IMMessage::create).
  if (IMMessageBody body = message->body(); body.type == IMMessageBody::Text) {
    std::string sent = IMPayloadCodec::sentText(body.text);
    if (sent.size() != body.text.size()) {
      body.text = std::move(sent);
      message->setBody(std::move(body));
    }
  }
  message->setDirection(IMMessage::Send);
  {
    // The account of the store: the user's own, also while signed out by another device.
    std::lock_guard<std::mutex> lock(mutex_);
    message->setFrom(username_);
  }
  message->setIsRead(true);
  message->setTimestamp(serverNowMs());
  message->setStatus(IMMessage::Pending);
  if (!store) {
    failUnsent(message, completion, IMError::make(IMError::NotLoggedIn, "not signed in"));
    return;
  }
  // Stored before it goes, so a crash leaves it pending for the next start; on the kit's thread, so
  // the caller (the screen) does not wait for the store, and in order with the connection's events,
  // so a send queued around a reconnection goes either with it or right after it.
  auto self = shared_from_this();
  post([self, store, message, completion] {
    // Not signed in (a sign-in that has not come through, a sign-out in between, the account taken
    // by another device): kept as failed.
    if (!self->loggedIn_) {
      self->failUnsent(message, completion,
                       self->takenOver_ ? IMError::make(IMError::LoggedInElsewhere, kHeldElsewhere)
                                        : IMError::make(IMError::NotLoggedIn, "not signed in"));
      return;
    }
    // One that goes out in this turn is stored as on its way: one write fewer on its path. The
    // caller's copy says so once it is stored.
    const auto onItsWay = self->goesAtOnce(*message) ? std::optional<int>(IMMessage::Delivering) : std::nullopt;
    const bool fresh = store->insertMessage(*message, message->chatType(), onItsWay);
    if (fresh) {
      if (onItsWay) message->setStatus(*onItsWay);
    } else if (!store->updateMessage(*message)) {
      message->setStatus(IMMessage::Failed);
      onMain([message, completion] {
        if (completion) completion(message, IMError::make(IMError::MessageSendFailed, "the message cannot be stored"));
      });
      return;
    }
    self->pending_[message->messageId()] = PendingSend{message, completion};
    if (!self->connected_ || self->settling_.count(message->messageId())) return;
    // Sent before: it may be in the archive already.
    if (fresh) {
      self->transmit(message);
    } else {
      self->settle({message});
    }
  });
}

void IMClientCore::sendReadAcks(const std::vector<IMMessagePtr>& messages) {
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> unstored;  // sender, sender's id (no store)
  for (const auto& m : messages) {
    if (!m || m->direction() != IMMessage::Receive) continue;
    if (!m->isReadAcked()) unstored.emplace_back(m->from(), m->senderMessageId());
    ids.push_back(m->messageId());
    m->setIsReadAcked(true);
  }
  if (ids.empty()) return;
  auto self = shared_from_this();
  post([self, ids = std::move(ids), unstored = std::move(unstored)] {
    // The marker names the sender's id, and goes once, and only to a sender that asked for it.
    std::vector<std::pair<std::string, std::string>> owed;
    if (auto store = self->store()) {
      for (const auto& [message, id] : store->takeOwedReadAcks(ids)) owed.emplace_back(message->from(), id);
    } else {
      owed = unstored;
    }
    if (!self->connected_) return;
    for (const auto& [from, id] : owed) {
      xmpp_stanza_t* stanza = xmpp_message_new(self->ctx_, "chat", self->bareJid(from).c_str(), nullptr);
      xmpp_stanza_t* marker = IMStanza::element(self->ctx_, "displayed", kMarkersNs);
      xmpp_stanza_set_attribute(marker, "id", id.c_str());
      xmpp_stanza_add_child_ex(stanza, marker, 0);
      xmpp_stanza_add_child_ex(stanza, IMStanza::element(self->ctx_, "no-permanent-store", kHintsNs), 0);
      self->sendStanza(stanza);
    }
  });
}

IMResult IMClientCore::login(const std::string& username, const std::string& password) {
  if (!initialized_) return IMError::make(IMError::NotInitialized, "the client is not started");
  if (username.empty() || password.empty()) return IMError::make(IMError::InvalidParameter, "empty user name or password");
  if (loggedIn_) {
    return currentUsername() == username ? IMResult()
                                         : IMError::make(IMError::InvalidParameter, "another user is signed in");
  }
  IMOptions options = this->options();
  std::string folder = options.storeDirectory.empty() ? Sandbox::library() + "/IMStore" : options.storeDirectory;
  folder += "/" + folderName(username);
  // The store of this account may still be open: a sign-in that did not come through, or a session
  // another device took, keeps it.
  std::shared_ptr<IMStore> store;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (username_ == username && storeFolder_ == folder) store = store_;
  }
  if (!store) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    store = IMStore::open(folder + "/messages.sqlite");
    if (!store) return IMError::make(IMError::General, "the local store cannot be opened");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      username_ = username;
      store_ = store;
      storeFolder_ = folder;
      groups_.clear();
    }
    loadKnownGroups();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    password_ = password;
  }
  auto promise = std::make_shared<std::promise<IMResult>>();
  auto future = promise->get_future();
  auto self = shared_from_this();
  post([self, promise] {
    self->stayOffline_ = false;
    // Signing in on purpose takes the account whoever holds it, unless another device took it from
    // this one: then only once that device no longer holds it.
    self->mustCheck_ = self->takenOver_;
    self->reconnectScheduled_ = false;
    self->reconnectAttempts_ = 0;
    self->loginWaiter_ = [promise](const IMResult& result) { promise->set_value(result); };
    // Messages left pending by an earlier run go out once connected.
    self->loggedIn_ = true;
    if (!self->conn_) self->startConnection();
  });
  auto wait = std::chrono::duration<double>(options.requestTimeoutSeconds);
  IMResult result = future.wait_for(wait) == std::future_status::ready
                        ? future.get()
                        : IMError::make(IMError::Timeout, "the IM server did not answer in time");
  if (result) {
    auto cleanup = std::make_shared<std::promise<void>>();
    auto done = cleanup->get_future();
    post([self, cleanup] {
      self->loggedIn_ = false;
      self->loginWaiter_ = nullptr;
      self->reconnectScheduled_ = false;
      if (self->conn_) xmpp_disconnect(self->conn_);
      cleanup->set_value();
    });
    done.wait();
    // The store stays open for the account: what it holds is still shown, and what the user writes
    // meanwhile is kept (failed) until a sign-in comes through or the application signs out.
    std::lock_guard<std::mutex> lock(mutex_);
    password_.clear();
  }
  return result;
}

IMResult IMClientCore::logout() {
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  auto self = shared_from_this();
  // The account's own state goes with it, so the next account starts from nothing.
  const auto forget = [](IMClientCore& core) {
    for (auto& [key, sync] : core.sync_) {
      if (sync.inSync) core.saveLivePosition(key);
    }
    core.sync_.clear();
    core.retryCatchUp_.clear();
    core.joined_.clear();
    core.toEnter_.clear();
    core.takenOver_ = false;
    core.freshStore_ = false;
  };
  if (!loggedIn_) {
    // Signed out already (a sign-in that failed, or another device took the session): the store closes.
    post([self, promise, forget] {
      self->failAllPending(IMError::make(IMError::NotLoggedIn, "signed out"));
      forget(*self);
      promise->set_value();
    });
    future.wait_for(std::chrono::duration<double>(options().requestTimeoutSeconds));
    std::lock_guard<std::mutex> lock(mutex_);
    store_.reset();
    username_.clear();
    password_.clear();
    groups_.clear();
    return std::nullopt;
  }
  post([self, promise, forget] {
    auto signOff = [self, promise, forget] {
      self->loggedIn_ = false;
      self->reconnectScheduled_ = false;
      self->failAllPending(IMError::make(IMError::NotLoggedIn, "signed out"));
      forget(*self);
      if (self->conn_ && self->connected_) {
        xmpp_stanza_t* presence = xmpp_presence_new(self->ctx_);
        xmpp_stanza_set_type(presence, "unavailable");
        self->sendStanza(presence);
        self->logoutWaiter_ = [promise] { promise->set_value(); };
        xmpp_disconnect(self->conn_);
      } else {
        if (self->conn_) xmpp_disconnect(self->conn_);
        promise->set_value();
      }
    };
    // Messages written but not yet confirmed (no receipt so far, or the ping's answer on its way)
    // are asked about first: the server has most likely taken them, and failing them would have
    // the user send them again. It answers in order, so the answer to a ping sent now comes after
    // every earlier one.
    if (self->conn_ && self->connected_ && (!self->unconfirmed_.empty() || !self->awaitingReceipt_.empty() ||
                                               !self->confirmations_.empty())) {
      self->receiptDue_ = clockNow();
      self->flushConfirmations();
      self->sendIq(pingStanza(self->ctx_, self->options().domain), [signOff](xmpp_stanza_t*) { signOff(); });
      return;
    }
    signOff();
  });
  IMResult result;
  if (future.wait_for(std::chrono::duration<double>(options().requestTimeoutSeconds)) != std::future_status::ready) {
    result = IMError::make(IMError::Timeout, "sign-out did not finish in time");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  store_.reset();
  username_.clear();
  password_.clear();
  groups_.clear();
  return result;
}

void IMClientCore::sendIq(xmpp_stanza_t* iq, IqHandler handler, std::optional<Clock::duration> timeout) {
  std::string id = IMStanza::id(iq);
  if (id.empty()) {
    id = "q" + std::to_string(nextId_++);
    xmpp_stanza_set_id(iq, id.c_str());
  }
  if (!conn_ || !connected_) {
    xmpp_stanza_release(iq);
    if (handler) handler(nullptr);
    return;
  }
  const TimePoint now = clockNow();
  iqHandlers_[id] = WaitingIq{std::move(handler), now, timeout ? now + *timeout : TimePoint::max()};
  xmpp_id_handler_add(conn_, iqAnswerHandler, id.c_str(), this);
  sendStanza(iq);
}

int IMClientCore::handleIqAnswer(xmpp_stanza_t* stanza) {
  lastHeard_ = clockNow();
  auto it = iqHandlers_.find(IMStanza::id(stanza));
  if (it == iqHandlers_.end()) return 0;
  auto handler = std::move(it->second.handler);
  iqHandlers_.erase(it);
  if (handler) handler(stanza);
  return 0;
}

bool IMClientCore::iqSync(const std::function<xmpp_stanza_t*(xmpp_ctx_t*)>& build,
                          const std::function<void(xmpp_stanza_t*)>& read) {
  if (!connected_) return false;
  // The builder and reader may refer to the caller's own variables: once the caller stops waiting,
  // neither runs any more (a late answer is dropped). The kit ends the request: answered, its time
  // up on the kit's clock, the connection lost, or the kit stopped (which drops it). The caller's own
  // bound in real time only keeps it from waiting for good on a manual clock nobody moves.
  struct Call {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<bool> answered;
    bool abandoned = false;
  };
  auto call = std::make_shared<Call>();
  std::shared_ptr<void> dropped(nullptr, [call](void*) {
    std::lock_guard<std::mutex> lock(call->mutex);
    if (!call->answered) call->answered = false;
    call->ended.notify_all();
  });
  auto self = shared_from_this();
  const double timeout = options().requestTimeoutSeconds;
  post([self, build, read, call, dropped, timeout] {
    xmpp_stanza_t* iq = nullptr;
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->abandoned) return;
      iq = build(self->ctx_);
    }
    self->sendIq(
        iq,
        [read, call, dropped](xmpp_stanza_t* answer) {
          std::lock_guard<std::mutex> lock(call->mutex);
          if (call->abandoned || call->answered) return;
          if (answer) read(answer);
          call->answered = answer != nullptr;
          call->ended.notify_all();
        },
        Clock::seconds(timeout));
  });
  dropped.reset();
  std::unique_lock<std::mutex> lock(call->mutex);
  call->ended.wait_for(lock, std::chrono::duration<double>(timeout + 60), [&] { return call->answered.has_value(); });
  call->abandoned = true;
  return call->answered.value_or(false);
}

IMClientCore::Sent IMClientCore::sendThenAsk(const std::function<xmpp_stanza_t*(xmpp_ctx_t*)>& build,
                                             const std::string& receiver) {
  std::string id;
  bool refused = false;
  const bool answered = iqSync(
      [this, &build, &id, &receiver](xmpp_ctx_t* ctx) {
        id = "w" + std::to_string(nextId_++);
        watched_[id] = false;
        xmpp_stanza_t* stanza = build(ctx);
        xmpp_stanza_set_id(stanza, id.c_str());
        sendStanza(stanza);
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
        xmpp_stanza_set_to(iq, receiver.c_str());
        xmpp_stanza_add_child_ex(iq, IMStanza::element(ctx, "query", kDiscoInfoNs), 0);
        return iq;
      },
      [this, &id, &refused](xmpp_stanza_t*) { refused = watched_[id]; });
  if (!id.empty()) post([self = shared_from_this(), id] { self->watched_.erase(id); });
  if (!answered) return Sent::Unanswered;
  return refused ? Sent::Refused : Sent::Taken;
}

int IMClientCore::handleIq(xmpp_stanza_t* stanza) {
  lastHeard_ = clockNow();
  std::string type = IMStanza::type(stanza);
  if (type != "get" && type != "set") return 1;
  if (xmpp_stanza_get_child_by_name_and_ns(stanza, "ping", kPingNs)) {
    sendStanza(IMStanza::iqReply(ctx_, stanza, "result"));
    return 1;
  }
  xmpp_stanza_t* reply = IMStanza::iqReply(ctx_, stanza, "error");
  xmpp_stanza_t* error = IMStanza::element(ctx_, "error", nullptr);
  xmpp_stanza_set_type(error, "cancel");
  xmpp_stanza_add_child_ex(error, IMStanza::element(ctx_, "service-unavailable", "urn:ietf:params:xml:ns:xmpp-stanzas"),
                           0);
  xmpp_stanza_add_child_ex(reply, error, 0);
  sendStanza(reply);
  return 1;
}

std::vector<IMMessagePtr> IMClientCore::receiveUnconnected(const std::string& username,
                                                           std::shared_ptr<IMStore> store, const std::string& xml) {
  const std::string queryId = "harness";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    username_ = username;
    store_ = std::move(store);
    archived_[queryId];
  }
  loggedIn_ = true;
  std::promise<void> handled;
  post([this, &xml, &handled] {
    if (xmpp_stanza_t* stanza = xmpp_stanza_new_from_string(ctx_, xml.c_str())) {
      const char* name = xmpp_stanza_get_name(stanza);
      std::string kind = name ? name : "";
      if (kind == "message") handleStanza(stanza);
      if (kind == "iq") handleIq(stanza);
      if (kind == "presence") handlePresence(stanza);
      xmpp_stanza_release(stanza);
    }
    for (auto& work : std::exchange(afterWrite_, {})) work();
    handled.set_value();
  });
  handled.get_future().wait();
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::move(archived_[queryId]);
  archived_.erase(queryId);
  return found;
}

int IMClientCore::handleStanza(xmpp_stanza_t* stanza) {
  lastHeard_ = clockNow();
  receiveMessage(stanza);
  return 1;
}

void IMClientCore::acknowledge(xmpp_stanza_t* marker, bool read, const std::string& sender) {
  const char* ackedId = xmpp_stanza_get_attribute(marker, "id");
  if (!ackedId) return;
  auto store = this->store();
  if (!store) return;
  auto message = store->message(ackedId);
  // Only its receiver can say it has it (or has read it).
  if (!message || message->direction() != IMMessage::Send || message->to() != sender) return;
  // And then the server took it: no ping is needed for it, and whatever its status said (unknown,
  // or failed by an earlier version) it went.
  auto awaiting = std::find(awaitingReceipt_.begin(), awaitingReceipt_.end(), ackedId);
  if (awaiting != awaitingReceipt_.end()) awaitingReceipt_.erase(awaiting);
  const bool confirms = message->status() != IMMessage::Succeed || pending_.count(ackedId);
  if (confirms) message->setStatus(IMMessage::Succeed);
  const bool known = read ? message->isReadAcked() : message->isDeliverAcked();
  if (!known) {
    if (read) message->setIsReadAcked(true);
    message->setIsDeliverAcked(true);
    auto waiting = pending_.find(ackedId);
    if (waiting != pending_.end()) {
      if (read) waiting->second.message->setIsReadAcked(true);
      waiting->second.message->setIsDeliverAcked(true);
    }
  }
  // Only the flags (and the status it confirms): the server's confirmation of the same message may
  // be written after this.
  if (!known || confirms) {
    store->markAcked(ackedId, read, confirms ? std::optional<int>(IMMessage::Succeed) : std::nullopt);
  }
  if (confirms && pending_.count(ackedId)) {
    confirm({ackedId}, std::nullopt, false);
  } else if (confirms) {
    onMain([self = shared_from_this(), message] {
      self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messageStatusDidChange(message, std::nullopt); });
    });
  }
  if (known) return;
  auto self = shared_from_this();
  onMain([self, message, read] {
    std::vector<IMMessagePtr> list{message};
    self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) {
      if (read) {
        d.messagesDidRead(list);
      } else {
        d.messagesDidDeliver(list);
      }
    });
  });
}

void IMClientCore::receiveMessage(xmpp_stanza_t* stanza) {
  std::string type = IMStanza::type(stanza);
  std::string stanzaId = IMStanza::id(stanza);
  if (type == "error") {
    if (auto watched = watched_.find(stanzaId); watched != watched_.end()) watched->second = true;
    if (pending_.count(stanzaId)) {
      confirm({stanzaId}, IMError::make(IMError::MessageSendFailed, "the server refused the message"));
    }
    return;
  }
  if (receiveArchived(stanza)) return;
  if (receiveCarbon(stanza)) return;
  if (receiveInvitation(stanza)) return;
  if (type == "groupchat") {
    receiveGroupMessage(stanza);
    return;
  }
  receiveChat(stanza);
}

// Copies of what another client of this account sent or received (message carbons). Only the
// account itself may hand them over; anything else claiming to be one is dropped.
bool IMClientCore::receiveCarbon(xmpp_stanza_t* stanza) {
  xmpp_stanza_t* sent = xmpp_stanza_get_child_by_name_and_ns(stanza, "sent", kCarbonsNs);
  xmpp_stanza_t* received = sent ? nullptr : xmpp_stanza_get_child_by_name_and_ns(stanza, "received", kCarbonsNs);
  xmpp_stanza_t* carbon = sent ? sent : received;
  if (!carbon) return false;
  const char* from = xmpp_stanza_get_from(stanza);
  if (!from || bareJid(currentUsername()) != from) return true;
  xmpp_stanza_t* forwarded = xmpp_stanza_get_child_by_name_and_ns(carbon, "forwarded", kForwardNs);
  xmpp_stanza_t* inner = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
  if (!inner) return true;
  if (sent) {
    receiveSentCopy(inner);
  } else {
    receiveChat(inner);
  }
  return true;
}

// A message this account sent from another client: kept as the user's own.
void IMClientCore::receiveSentCopy(xmpp_stanza_t* inner) {
  std::string type = IMStanza::type(inner);
  if (type != "chat" && type != "normal" && !type.empty()) return;
  std::string domain = options().domain;
  const char* to = xmpp_stanza_get_to(inner);
  char* node = to ? xmpp_jid_node(ctx_, to) : nullptr;
  char* host = to ? xmpp_jid_domain(ctx_, to) : nullptr;
  std::string receiver = node && host && domain == host ? node : "";
  if (node) xmpp_free(ctx_, node);
  if (host) xmpp_free(ctx_, host);
  if (receiver.empty()) return;
  std::string payload = IMStanza::childText(inner, "payload", IMPayloadCodec::kNamespace);
  std::string bodyText = IMStanza::childText(inner, "body");
  if (payload.empty() && bodyText.empty()) return;
  auto decoded = IMPayloadCodec::decode(payload, bodyText);
  if (!decoded) return;
  std::string stanzaId = IMStanza::id(inner);
  auto message = IMMessage::createEmpty();
  message->setMessageId(!stanzaId.empty() && stanzaId.size() <= kMaxIdLength ? stanzaId : IMMessage::newMessageId());
  message->setConversationId(receiver);
  message->setFrom(currentUsername());
  message->setTo(receiver);
  message->setChatType(IMMessage::Chat);
  message->setDirection(IMMessage::Send);
  message->setStatus(IMMessage::Succeed);
  message->setIsRead(true);
  auto delayed = IMStanza::parseStamp(IMStanza::attributeOfChild(inner, "delay", kDelayNs, "stamp"));
  message->setTimestamp(delayed.value_or(serverNowMs()));
  message->setLocalTime(systemNowMs());
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  message->setServerId(IMStanza::stanzaIdBy(inner, bareJid(currentUsername())));
  arrive("", [this, message] { storeReceived("", message, IMMessage::Chat); });
}

void IMClientCore::receiveChat(xmpp_stanza_t* stanza) {
  std::string type = IMStanza::type(stanza);
  std::string stanzaId = IMStanza::id(stanza);
  auto sender = IMStanza::senderOf(ctx_, stanza, options().domain);
  if (!sender) return;
  if (auto* received = xmpp_stanza_get_child_by_name_and_ns(stanza, "received", kReceiptsNs)) {
    acknowledge(received, false, *sender);
  }
  if (auto* displayed = xmpp_stanza_get_child_by_name_and_ns(stanza, "displayed", kMarkersNs)) {
    acknowledge(displayed, true, *sender);
  }
  if (type != "chat" && type != "normal" && !type.empty()) return;
  std::string payload = IMStanza::childText(stanza, "payload", IMPayloadCodec::kNamespace);
  std::string bodyText = IMStanza::childText(stanza, "body");
  if (payload.empty() && bodyText.empty()) return;
  auto decoded = IMPayloadCodec::decode(payload, bodyText);
  if (!decoded) return;

  auto message = IMMessage::createEmpty();
  message->setMessageId(!stanzaId.empty() && stanzaId.size() <= kMaxIdLength ? stanzaId : IMMessage::newMessageId());
  message->setConversationId(*sender);
  message->setFrom(*sender);
  message->setTo(currentUsername());
  message->setChatType(IMMessage::Chat);
  message->setDirection(IMMessage::Receive);
  message->setStatus(IMMessage::Succeed);
  std::int64_t now = serverNowMs();
  auto delayed = IMStanza::parseStamp(IMStanza::attributeOfChild(stanza, "delay", kDelayNs, "stamp"));
  message->setTimestamp(delayed.value_or(now));
  message->setLocalTime(systemNowMs());
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  message->setServerId(IMStanza::stanzaIdBy(stanza, bareJid(currentUsername())));
  // A read marker is owed only to a sender that asked for one.
  message->setIsReadAcked(!xmpp_stanza_get_child_by_name_and_ns(stanza, "markable", kMarkersNs));

  // Kept before the receipt goes: a receipt says the message is here. One that cannot be kept gets
  // none, so the sender still shows it undelivered and the next catch-up brings it again. A repeat
  // is answered again, as the first receipt may have been lost with a connection.
  const bool receiptAsked = xmpp_stanza_get_child_by_name_and_ns(stanza, "request", kReceiptsNs) && !stanzaId.empty();
  arrive("", [this, message, receiptAsked, stanzaId, to = bareJid(*sender)] {
    if (storeReceived("", message, IMMessage::Chat) == IMStore::Insert::Failed || !receiptAsked) return;
    xmpp_stanza_t* receipt = xmpp_message_new(ctx_, "chat", to.c_str(), nullptr);
    xmpp_stanza_t* received = IMStanza::element(ctx_, "received", kReceiptsNs);
    xmpp_stanza_set_attribute(received, "id", stanzaId.c_str());
    xmpp_stanza_add_child_ex(receipt, received, 0);
    xmpp_stanza_add_child_ex(receipt, IMStanza::element(ctx_, "no-permanent-store", kHintsNs), 0);
    sendStanza(receipt);
  });
}

void IMClientCore::arrive(const std::string& key, std::function<void()> arrival) {
  auto& sync = sync_[key];
  if (sync.running) {
    sync.held.push_back(std::move(arrival));
  } else {
    arrival();
  }
}

// Commands are handed over and not kept; everything else is kept once and then told. A message
// that cannot be kept is said so on the console.
IMStore::Insert IMClientCore::storeReceived(const std::string& key, const IMMessagePtr& message,
                                            int conversationType) {
  if (message->body().type == IMMessageBody::Command) {
    onMain([self = shared_from_this(), message] {
      std::vector<IMMessagePtr> list{message};
      self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.cmdMessagesDidReceive(list); });
    });
    return IMStore::Insert::Inserted;
  }
  auto store = this->store();
  const std::int64_t stamp = message->timestamp();
  IMStore::Insert outcome = store ? store->storeArrived(*message, conversationType) : IMStore::Insert::Failed;
  if (outcome == IMStore::Insert::Failed) {
    std::fprintf(stderr, "IM: the message %s from %s could not be stored\n", message->senderMessageId().c_str(),
                 message->from().c_str());
  }
  noteLive(key, *message, outcome, stamp);
  if (outcome == IMStore::Insert::Inserted) {
    tell({message}, true);
  } else if (outcome == IMStore::Insert::Duplicate && !message->serverId().empty()) {
    auto& sync = sync_[key];
    // The catch-up's copy stamps the archive's whole second; the moment it came is finer, and keeps
    // it after a message of the user's own said earlier in that second.
    if (sync.seen.count(message->serverId())) sync.cameAt.emplace_back(message, message->timestamp());
    if (sync.history.count(message->serverId()) && store->markUnread(message->conversationId(), message->serverId())) {
      tell({message}, true);
    }
  }
  return outcome;
}

void IMClientCore::tell(std::vector<IMMessagePtr> messages, bool listChanged) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(tellMutex_);
    told_.insert(told_.end(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    listChanged_ = listChanged_ || listChanged;
    schedule = !std::exchange(tellScheduled_, true);
  }
  if (schedule) onMain([self = shared_from_this()] { self->deliverTold(); });
}

void IMClientCore::deliverTold() {
  std::vector<IMMessagePtr> messages;
  bool listChanged = false;
  {
    std::lock_guard<std::mutex> lock(tellMutex_);
    messages.swap(told_);
    listChanged = std::exchange(listChanged_, false);
    tellScheduled_ = false;
  }
  if (!messages.empty()) chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messagesDidReceive(messages); });
  if (listChanged) chatDelegates_.forEach([](IMChatManagerDelegate& d) { d.conversationListDidUpdate(); });
}
