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
#include "platform/services/im/IMClientCoreParts.h"
#include "platform/services/im/IMStanza.h"

using namespace im_core_parts;

namespace {

// TLS may be left off only when the server is this machine.
bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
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

// The longest a manual clock's move waits for the kit's thread, which never blocks: only a stuck
// kit reaches it.
constexpr auto kTurnGuard = std::chrono::seconds(10);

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

std::int64_t IMClientCore::serverNowMs() const { return localNowMs() + serverOffsetMs_.load(); }

std::int64_t IMClientCore::localNowMs() const { return systemNowMs() + clockSkewMs_.load(); }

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

