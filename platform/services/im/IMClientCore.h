#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockObservation.h"
#include "platform/services/im/IMClientDelegate.h"
#include "platform/services/im/IMDelegateList.h"
#include "platform/services/im/IMError.h"
#include "platform/services/im/IMGroup.h"
#include "platform/services/im/IMMessage.h"
#include "platform/services/im/IMOptions.h"
#include "platform/services/im/IMPushOptions.h"
#include "platform/services/im/IMStore.h"

struct _xmpp_ctx_t;
struct _xmpp_log_t;
struct _xmpp_conn_t;
struct _xmpp_stanza_t;

// The kit's inside, shared by the client, its chat manager and its conversations. One thread of its
// own runs the XMPP connection; other threads hand it work with `post` and wait on futures when the
// call is synchronous. Delegates and completions are called on the main queue. Its timers (reconnection,
// receipts, liveness, send and request time-outs, catch-up retry) read Clock::current(); a manual
// clock's move waits until the kit's thread has taken it in.
class IMClientCore final : public std::enable_shared_from_this<IMClientCore> {
 public:
  using SendCompletion = std::function<void(const IMMessagePtr&, const IMResult&)>;
  // Called on the kit thread with the answer (nullptr on time-out or lost connection).
  using IqHandler = std::function<void(_xmpp_stanza_t* answer)>;
  using TimePoint = Clock::time_point;

  IMClientCore();
  ~IMClientCore();
  // Stops the kit's thread (signing off the connection); called by the client's owner before it lets
  // go, so the last reference never falls on the kit's own thread.
  void shutdown();

  IMOptions options() const;
  IMResult initialize(const IMOptions& options);
  bool initialized() const { return initialized_; }

  IMResult login(const std::string& username, const std::string& password);
  IMResult logout();
  bool isLoggedIn() const { return loggedIn_; }
  bool isConnected() const { return connected_; }
  std::string currentUsername() const;
  std::shared_ptr<IMStore> store() const;

  void sendMessage(const IMMessagePtr& message, SendCompletion completion);
  // The read markers owed for these received messages go, each once; the store is read and written
  // on the kit's thread, in one write, so the caller (the chat on the main thread) never waits for it.
  void sendReadAcks(const std::vector<IMMessagePtr>& messages);

  // A synchronous request to the server: the builder makes the query (on the kit thread) and the
  // reader reads the answer there; false when nothing came back in time.
  bool iqSync(const std::function<_xmpp_stanza_t*(_xmpp_ctx_t*)>& build,
              const std::function<void(_xmpp_stanza_t*)>& read);

  // Sends a stanza, then asks its receiver about itself: the receiver answers in order, so by that
  // answer any refusal of the stanza (an error carrying its id) has come.
  enum class Sent { Unanswered, Refused, Taken };
  Sent sendThenAsk(const std::function<_xmpp_stanza_t*(_xmpp_ctx_t*)>& build, const std::string& receiver);

  IMDelegateList<IMClientDelegate>& clientDelegates() { return clientDelegates_; }
  IMDelegateList<IMChatManagerDelegate>& chatDelegates() { return chatDelegates_; }

  // Runs on the main queue (delegates, completions).
  static void onMain(std::function<void()> task);

  std::int64_t serverNowMs() const;
  // This device's clock (set ahead or behind by a test).
  std::int64_t localNowMs() const;
  void setClockSkewForTesting(std::int64_t ms) { clockSkewMs_ = ms; }
  std::string bareJid(const std::string& user) const;

  // Groups (IMClientCoreGroups.cpp).
  std::string roomJid(const std::string& groupId) const;
  std::vector<IMGroup> knownGroups() const;
  std::optional<IMGroup> knownGroup(const std::string& groupId) const;
  void rememberGroup(const IMGroup& group);
  IMResult joinGroup(const std::string& groupId);
  IMResult leaveGroup(const std::string& groupId);
  // The joined groups kept in the account's private storage; nothing when the server did not answer.
  std::optional<std::vector<std::string>> readJoinedList();

  // Attachments (IMAttachments.cpp), on the calling worker thread.
  IMResult uploadAttachment(IMMessageBody& body);
  // Fetches the attachment (or its thumbnail) into the user's folder and records the outcome.
  void downloadAttachment(const IMMessagePtr& message, bool thumbnail, SendCompletion completion);
  std::string attachmentFolder() const;
  void recordDownload(const IMMessagePtr& message, bool thumbnail, int status, const std::string& path);

  // History from the server's message archive older than the given time, stored locally (repeats
  // dropped); how many messages were new. On the calling worker thread.
  int fetchArchive(const std::string& conversationId, int conversationType, std::int64_t beforeMs,
                   const std::string& beforeArchiveId, int max);
  // Waits, at most the request time-out, while a catch-up of that archive ("" the account's own, else
  // the group's) stores what it brings: history past the store is fetched after it, or the two would
  // store messages of one second in two orders.
  void awaitCatchUp(const std::string& key);
  // Enters the groups' rooms and keeps them among the joined groups; returns at once.
  void enterRooms(const std::vector<std::string>& groupIds);

  // Kit-thread internals, public for the libstrophe callbacks.
  int handlePresence(_xmpp_stanza_t* stanza);
  void handleConnectionEvent(_xmpp_conn_t* conn, int event, int error, int streamErrorType);
  int handleStanza(_xmpp_stanza_t* stanza);
  int handleIq(_xmpp_stanza_t* stanza);
  int handleIqAnswer(_xmpp_stanza_t* stanza);
  void noteAuthenticationFailed() { authFailedThisAttempt_ = true; }
  void noteSocket(int socket) { socket_ = socket; }
  void endCheck(_xmpp_stanza_t* answer);
  void noteStropheActivity() { stropheActive_ = true; }

  // For tests: -1 never wakes the kit's thread on its own.
  void setIdleWakeForTesting(int ms) { idleWakeMs_ = ms; }
  std::optional<double> reconnectDelayForTesting() const;

  // For harnesses: the kit thread reads `xml` as if the connection had delivered it, for `username`
  // signed in to `store` with no connection, an archive query "harness" open meanwhile; returns what
  // that query collected once the stanza is handled.
  std::vector<IMMessagePtr> receiveUnconnected(const std::string& username, std::shared_ptr<IMStore> store,
                                               const std::string& xml);

 private:
  struct ArchiveQuery {
    std::string archive, with, start, end, after;
    std::optional<std::string> before;  // RSM "before" (empty: the newest page)
    int max = 50;
  };
  struct ArchivePage {
    bool answered = false;
    bool refused = false;  // answered with an error
    bool complete = true;
    std::string last;
    std::vector<IMMessagePtr> messages;
  };
  ArchivePage queryArchive(const ArchiveQuery& query);

  // Catch-up (IMArchive.cpp). Each archive (the account's own, key "", or a room's, key its id) has
  // a position kept in the store: everything archived up to it is stored here. Only a catch-up that
  // stored a page whole, or a message received live while the archive is caught up, moves it; a
  // message the store refused holds it there, so the next catch-up fetches that message again.
  struct ArchiveSync {
    bool running = false;  // a catch-up of this archive is under way
    bool again = false;    // asked for again meanwhile
    bool inSync = false;   // caught up on this connection, and nothing refused since
    bool refused = false;  // the store refused a message of this archive since the catch-up began
    // The archive id of the newest message received live during the catch-up or since; once the
    // archive is caught up it is the position whenever that catch-up did not reach it.
    std::string live;
    std::int64_t liveAt = 0;
    int unsaved = 0;       // live messages past the kept position
    // Live messages that came while the catch-up runs, stored after it in the order they came: the
    // archive's order, which the catch-up's pages keep too.
    std::vector<std::function<void()>> held;
    // While those are stored: the archive ids the catch-up was given, and those it kept as read
    // history.
    std::set<std::string> seen, history;
    // The live moments of those the catch-up had stored already: its copies stamp the archive's
    // whole second, and each takes the (finer) moment it came, latest first.
    std::vector<std::pair<IMMessagePtr, std::int64_t>> cameAt;
  };
  // Runs `arrival` (storing a live message of that archive) now, or after the archive's catch-up.
  void arrive(const std::string& key, std::function<void()> arrival);
  // Where the archive's catch-up starts when the store keeps no position for it yet; called before
  // anything of the new session or room is stored, so what arrives meanwhile cannot move it.
  void ensurePosition(const std::string& key);
  void startCatchUp(const std::string& key);
  void catchUp(const std::string& key, const std::string& position, std::uint64_t serial);
  // `seen`: the archive ids the catch-up was given; `history`: those it kept as read history.
  void finishCatchUp(const std::string& key, std::uint64_t serial, bool whole, bool refused,
                     const std::set<std::string>& seen, std::set<std::string> history);
  // A message received live for that archive, with what the store made of it and the stamp it came
  // with.
  void noteLive(const std::string& key, const IMMessage& message, IMStore::Insert outcome, std::int64_t stamp);
  void saveLivePosition(const std::string& key);
  void loadKnownGroups();
  void saveKnownGroups();

  struct PendingSend {
    IMMessagePtr message;
    SendCompletion completion;
    TimePoint since = Clock::current().now();
  };

  void post(std::function<void()> task);
  void loop();
  void pump();
  void runStrophe();
  void waitForWork(int capMs, TimePoint due = TimePoint::max());
  // A manual clock's move (see ClockObservation): returns once the kit's thread has had a turn since.
  void awaitTurn();
  void startConnection();
  void releaseConnection();
  void scheduleReconnect();
  // Pings a silent server, drops a connection that no longer answers, fails sends and ends requests
  // that waited too long, and ends an unanswered "held elsewhere" question; the next time any of
  // that falls due.
  TimePoint checkLiveness();
  void afterConnected();
  void settle(const std::vector<IMMessagePtr>& messages);
  void askWhetherHeldElsewhere();
  // Whether transmit writes the message at once (no file to send first, no room to enter).
  bool goesAtOnce(const IMMessage& message) const;
  void transmit(const IMMessagePtr& message);
  void enterThenSend(const std::string& groupId);
  void flushConfirmations();
  // `storeStatus` false: the caller has stored the new status already.
  void confirm(const std::vector<std::string>& messageIds, const IMResult& error, bool storeStatus = true);
  void failAllPending(const IMError& error);
  // Stores a message the kit cannot send now as failed (when there is a store), then completes it.
  void failUnsent(const IMMessagePtr& message, const SendCompletion& completion, const IMError& error);
  // With a time-out the handler gets nullptr once it passed without an answer.
  void sendIq(_xmpp_stanza_t* iq, IqHandler handler, std::optional<Clock::duration> timeout = std::nullopt);
  void receiveMessage(_xmpp_stanza_t* stanza);
  void receiveChat(_xmpp_stanza_t* stanza);
  bool receiveCarbon(_xmpp_stanza_t* stanza);
  void receiveSentCopy(_xmpp_stanza_t* inner);
  void acknowledge(_xmpp_stanza_t* stanza, bool read, const std::string& sender);
  void sendStanza(_xmpp_stanza_t* stanza);
  void joinRoom(const std::string& groupId);
  void rejoinRooms();
  void writeJoinedList();
  void receiveGroupMessage(_xmpp_stanza_t* stanza);
  bool receiveArchived(_xmpp_stanza_t* stanza);
  bool receiveInvitation(_xmpp_stanza_t* stanza);
  // Stores a message that came live and tells it (commands are told, never stored); noted for its
  // archive.
  IMStore::Insert storeReceived(const std::string& key, const IMMessagePtr& message, int conversationType);
  // Received messages go to the delegates on the main queue in batches: whatever was stored while the
  // main queue was busy with the last batch goes as one, with one list update.
  void tell(std::vector<IMMessagePtr> messages, bool listChanged);
  void deliverTold();
  std::mutex tellMutex_;
  std::vector<IMMessagePtr> told_;  // under tellMutex_
  bool listChanged_ = false;        // under tellMutex_
  bool tellScheduled_ = false;      // under tellMutex_
  std::string storeFolder_;

  mutable std::mutex mutex_;
  IMOptions options_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> connected_{false};
  std::string username_;
  std::string password_;
  std::shared_ptr<IMStore> store_;
  std::atomic<std::int64_t> serverOffsetMs_{0};
  std::atomic<std::int64_t> clockSkewMs_{0};

  IMDelegateList<IMClientDelegate> clientDelegates_;
  IMDelegateList<IMChatManagerDelegate> chatDelegates_;

  // Kit thread. It sleeps in poll() on its connection's socket and on wakeFd_, which post() and
  // shutdown() signal.
  std::thread thread_;
  int wakeFd_ = -1;
  std::vector<std::function<void()>> tasks_;
  std::vector<std::function<void()>> afterWrite_;  // store work that waits until the turn's stanzas are written
  bool stopping_ = false;
  bool stropheActive_ = false;        // the last run did more than write
  std::atomic<int> idleWakeMs_{0};  // at most this long asleep with a connection open
  _xmpp_ctx_t* ctx_ = nullptr;
  _xmpp_conn_t* conn_ = nullptr;
  bool connReleasePending_ = false;
  bool connEnded_ = false;
  bool authFailedThisAttempt_ = false;
  int socket_ = -1;             // the current connection's, while libstrophe holds it open
  // After the server ended a session without a reason, the next connection only asks whether
  // another device holds the account's resource (checkedJid_) before the kit signs in there again.
  bool mustCheck_ = false;
  bool checking_ = false;       // the current connection is that question
  bool heldElsewhere_ = false;  // and its answer
  TimePoint checkDue_{};        // when an unanswered question counts as no answer
  std::string checkedJid_;
  int refusals_ = 0;
  TimePoint firstRefusal_{};
  // Moves of a manual clock, each waiting for a turn of the kit's thread begun after it was asked.
  ClockObservation clockObservation_;
  mutable std::mutex turnMutex_;
  std::condition_variable turnTaken_;
  std::uint64_t turnsAsked_ = 0, turnsTaken_ = 0;  // under turnMutex_
  bool loopEnded_ = false;                         // under turnMutex_
  std::optional<TimePoint> shownReconnectDue_;     // as of the last turn, under turnMutex_
  std::unique_ptr<_xmpp_log_t> log_;
  bool everConnectedThisAttempt_ = false;
  bool stayOffline_ = false;
  int reconnectAttempts_ = 0;
  TimePoint reconnectDue_{};
  bool reconnectScheduled_ = false;
  std::function<void(const IMResult&)> loginWaiter_;
  std::function<void()> logoutWaiter_;
  std::map<std::string, PendingSend> pending_;           // by message id
  std::vector<std::string> unconfirmed_;                 // written in this turn
  std::vector<std::string> awaitingReceipt_;             // written, no receipt yet, not asked about
  TimePoint receiptDue_{};   // when those are asked about
  struct WaitingIq {
    IqHandler handler;
    TimePoint sent;
    TimePoint due = TimePoint::max();  // answered with nullptr then
  };
  std::map<std::string, WaitingIq> iqHandlers_;          // by iq id
  std::map<std::string, bool> watched_;  // stanzas of sendThenAsk by id: refused so far
  std::map<std::string, std::vector<std::string>> confirmations_;  // ping id → message ids
  std::uint64_t nextId_ = 1;
  std::set<std::string> uploading_;
  std::set<std::string> settling_;  // looked up in the archive now
  // Another device took the session, and the account was not signed out since.
  std::atomic<bool> takenOver_{false};
  std::map<std::string, std::vector<IMMessagePtr>> archived_;  // by query id, under mutex_
  std::map<std::string, IMGroup> groups_;  // under mutex_
  std::set<std::string> joined_;
  std::set<std::string> present_;  // rooms entered on the current connection
  std::set<std::string> toEnter_;  // groups to enter once connected
  std::set<std::string> entering_;  // rooms asked about before a send on this connection
  std::map<std::string, std::map<std::string, std::string>> occupants_;  // room → nick → user
  std::map<std::string, std::function<void(const IMResult&)>> joinWaiters_;
  // Liveness: when the server was last heard, when the current attempt began, whether a keepalive
  // ping is out, and whether the kit itself dropped the last connection as dead.
  TimePoint lastHeard_{};
  TimePoint attemptStarted_{};
  bool keepAliveOut_ = false;
  bool droppedAsDead_ = false;
  std::map<std::string, ArchiveSync> sync_;  // by archive key, kit thread
  std::mutex catchUpMutex_;
  std::condition_variable catchUpEnded_;
  std::multiset<std::string> catchingUp_;  // archives a catch-up thread works on, under catchUpMutex_
  std::set<std::string> retryCatchUp_;       // archives whose store refused a message
  TimePoint catchUpRetryDue_{};
  std::uint64_t connectionSerial_ = 0;
  bool freshStore_ = false;  // the store held nothing and no position when this sign-in began
};
