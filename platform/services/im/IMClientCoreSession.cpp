// Signing in and out, and the kit's requests to the server and their answers.
#include <strophe.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <future>

#include "platform/foundation/Sandbox.h"
#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMClientCoreParts.h"
#include "platform/services/im/IMStanza.h"

using namespace im_core_parts;

namespace {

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

int iqAnswerHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  return static_cast<IMClientCore*>(userdata)->handleIqAnswer(stanza);
}

}  // namespace

void IMClientCore::afterConnected() {
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  sendStanza(presence);
  // The server's clock, so time stamps are the server's.
  std::string domain = options().domain;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", nullptr);
  xmpp_stanza_set_to(iq, domain.c_str());
  xmpp_stanza_add_child_ex(iq, IMStanza::element(ctx_, "time", kTimeNs), 0);
  std::int64_t asked = localNowMs();
  sendIq(iq, [this, asked](xmpp_stanza_t* answer) {
    if (!answer || IMStanza::type(answer) != "result") return;
    auto utc = IMStanza::childText(xmpp_stanza_get_child_by_name_and_ns(answer, "time", kTimeNs), "utc");
    if (auto offset = IMStanza::clockOffset(utc, asked, localNowMs())) serverOffsetMs_ = *offset;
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
