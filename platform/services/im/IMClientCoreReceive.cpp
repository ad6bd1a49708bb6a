// The receiving side of the kit's inside: messages in, receipts, carbons, and what is told.
#include <strophe.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMClientCoreParts.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

using namespace im_core_parts;

// Takes in what the server sends and passes it on to the store and the delegates. receiveMessage
// sorts a stanza; a chat message becomes an IMMessage and goes through arrive, which runs
// storeReceived at once or holds it while a catch-up runs for that key. storeReceived keeps it and
// calls tell, which gathers news until deliverTold hands it over on the main thread. sync_,
// pending_ and awaitingReceipt_ are used without a lock in the stanza handlers, whereas what tell
// gathers is guarded by tellMutex_.
int IMClientCore::handleIq(xmpp_stanza_t* stanza) {
  lastHeard_ = clockNow();
  std::string type = IMStanza::type(stanza);
  // Results and errors are answers themselves and must not be answered. Returning 1 keeps the
  // handler registered for the next stanza.
  if (type != "get" && type != "set") return 1;
  if (xmpp_stanza_get_child_by_name_and_ns(stanza, "ping", kPingNs)) {
    sendStanza(IMStanza::iqReply(ctx_, stanza, "result"));
    return 1;
  }
  // XMPP requires an answer to every get or set, so a request not supported here gets an error
  // instead of leaving the asker waiting.
  xmpp_stanza_t* reply = IMStanza::iqReply(ctx_, stanza, "error");
  xmpp_stanza_t* error = IMStanza::element(ctx_, "error", nullptr);
  xmpp_stanza_set_type(error, "cancel");
  xmpp_stanza_add_child_ex(error, IMStanza::element(ctx_, "service-unavailable", "urn:ietf:params:xml:ns:xmpp-stanzas"),
                           0);
  xmpp_stanza_add_child_ex(reply, error, 0);
  sendStanza(reply);
  return 1;
}

// Runs one stanza given as text through the same handlers, with no connection, and returns the
// messages gathered under queryId. It blocks until the posted work is done, so it must not be
// called from that work.
std::vector<IMMessagePtr> IMClientCore::receiveUnconnected(const std::string& username,
                                                           std::shared_ptr<IMStore> store, const std::string& xml) {
  const std::string queryId = "harness";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    username_ = username;
    store_ = std::move(store);
    // Creates the empty entry on purpose, so there is one to collect into and to take out at the
    // end.
    archived_[queryId];
  }
  loggedIn_ = true;
  std::promise<void> handled;
  // Capturing xml and handled by reference is sound because the function waits below until this
  // work has finished with them.
  post([this, &xml, &handled] {
    // Text that cannot be parsed gives null and is skipped; handled is still set, so the caller is
    // not left waiting.
    if (xmpp_stanza_t* stanza = xmpp_stanza_new_from_string(ctx_, xml.c_str())) {
      const char* name = xmpp_stanza_get_name(stanza);
      std::string kind = name ? name : "";
      if (kind == "message") handleStanza(stanza);
      if (kind == "iq") handleIq(stanza);
      if (kind == "presence") handlePresence(stanza);
      xmpp_stanza_release(stanza);
    }
    // The list is swapped for an empty one first, so work that adds to afterWrite_ does not change
    // the list being walked.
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

// Applies a receipt (read false) or a read marker (read true) to a message of ours. A marker
// without an id, or with an id the store does not know, is ignored.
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
  // True when the acknowledgement is also the first proof that the message went: its stored status
  // is not Succeed, or it is still pending.
  const bool confirms = message->status() != IMMessage::Succeed || pending_.count(ackedId);
  if (confirms) message->setStatus(IMMessage::Succeed);
  // A read marker sets both flags, so a receipt that comes after it finds isDeliverAcked already
  // true and is not told again.
  const bool known = read ? message->isReadAcked() : message->isDeliverAcked();
  if (!known) {
    if (read) message->setIsReadAcked(true);
    message->setIsDeliverAcked(true);
    auto waiting = pending_.find(ackedId);
    if (waiting != pending_.end()) {
      // pending_ holds its own pointer to the message, apart from the one the store returned, so
      // the flags are set on both.
      if (read) waiting->second.message->setIsReadAcked(true);
      waiting->second.message->setIsDeliverAcked(true);
    }
  }
  // Only the flags (and the status it confirms): the server's confirmation of the same message may
  // be written after this.
  if (!known || confirms) {
    store->markAcked(ackedId, read, confirms ? std::optional<int>(IMMessage::Succeed) : std::nullopt);
  }
  // A pending message is settled through confirm. One no longer pending, such as one marked failed
  // earlier, has nothing left to confirm, so the delegates are told of its new status directly.
  if (confirms && pending_.count(ackedId)) {
    confirm({ackedId}, std::nullopt, false);
  } else if (confirms) {
    onMain([self = shared_from_this(), message] {
      self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messageStatusDidChange(message, std::nullopt); });
    });
  }
  // A repeated acknowledgement may still have corrected the status above, but it brings no second
  // read or delivered notice.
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

// The order matters: archive results, carbons and invitations are recognised by what they contain
// and must be tried before the type decides between group and chat. Each of those methods returns
// true when it has used the stanza up.
void IMClientCore::receiveMessage(xmpp_stanza_t* stanza) {
  std::string type = IMStanza::type(stanza);
  std::string stanzaId = IMStanza::id(stanza);
  if (type == "error") {
    if (auto watched = watched_.find(stanzaId); watched != watched_.end()) watched->second = true;
    if (pending_.count(stanzaId)) {
      confirm({stanzaId}, IMError::make(IMError::MessageSendFailed, "the server refused the message"));
    }
    // An error may carry a copy of the message it refuses, which must not be taken for a new one.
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
  // The comparison is exact: a wrapper from a full address of this account is dropped too.
  if (!from || bareJid(currentUsername()) != from) return true;
  xmpp_stanza_t* forwarded = xmpp_stanza_get_child_by_name_and_ns(carbon, "forwarded", kForwardNs);
  xmpp_stanza_t* inner = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
  if (!inner) return true;
  if (sent) {
    // The inner message is passed on, not the wrapper, so the address, id and stamp used are those
    // of the message itself.
    receiveSentCopy(inner);
  } else {
    receiveChat(inner);
  }
  return true;
}

// A message this account sent from another client: kept as the user's own.
void IMClientCore::receiveSentCopy(xmpp_stanza_t* inner) {
  std::string type = IMStanza::type(inner);
  // A message without a type counts as normal, so an empty one is let through.
  if (type != "chat" && type != "normal" && !type.empty()) return;
  std::string domain = options().domain;
  const char* to = xmpp_stanza_get_to(inner);
  char* node = to ? xmpp_jid_node(ctx_, to) : nullptr;
  char* host = to ? xmpp_jid_domain(ctx_, to) : nullptr;
  // A receiver on another domain leaves this empty and the copy is dropped, as conversations are
  // named by username alone. The name is copied before the library's strings are freed.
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
  // The conversation is the receiver here, where receiveChat uses the sender, so both directions
  // end up in the same one.
  message->setConversationId(receiver);
  message->setFrom(currentUsername());
  message->setTo(receiver);
  message->setChatType(IMMessage::Chat);
  message->setDirection(IMMessage::Send);
  message->setStatus(IMMessage::Succeed);
  message->setIsRead(true);
  auto delayed = IMStanza::parseStamp(IMStanza::attributeOfChild(inner, "delay", kDelayNs, "stamp"));
  message->setTimestamp(delayed.value_or(serverNowMs()));
  message->setLocalTime(localNowMs());
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  message->setServerId(IMStanza::stanzaIdBy(inner, bareJid(currentUsername())));
  // Uses the same empty key as receiveChat, so both directions of one-to-one chat wait for the
  // same catch-up.
  arrive("", [this, message] { storeReceived("", message, IMMessage::Chat); });
}

void IMClientCore::receiveChat(xmpp_stanza_t* stanza) {
  std::string type = IMStanza::type(stanza);
  std::string stanzaId = IMStanza::id(stanza);
  auto sender = IMStanza::senderOf(ctx_, stanza, options().domain);
  if (!sender) return;
  // Handled before the type and body checks, because a receipt or marker usually comes in a
  // message without a body, which returns early below.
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
  // The id is the sender's choice, so an empty or overlong one is replaced by a new one.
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
  message->setLocalTime(localNowMs());
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  message->setServerId(IMStanza::stanzaIdBy(stanza, bareJid(currentUsername())));
  // A read marker is owed only to a sender that asked for one.
  message->setIsReadAcked(!xmpp_stanza_get_child_by_name_and_ns(stanza, "markable", kMarkersNs));

  // Kept before the receipt goes: a receipt says the message is here. One that cannot be kept gets
  // none, so the sender still shows it undelivered and the next catch-up brings it again. A repeat
  // is answered again, as the first receipt may have been lost with a connection.
  const bool receiptAsked = xmpp_stanza_get_child_by_name_and_ns(stanza, "request", kReceiptsNs) && !stanzaId.empty();
  // The receipt is sent inside the arrival, so a message held back by a catch-up is not
  // acknowledged until it has been stored.
  arrive("", [this, message, receiptAsked, stanzaId, to = bareJid(*sender)] {
    if (storeReceived("", message, IMMessage::Chat) == IMStore::Insert::Failed || !receiptAsked) return;
    xmpp_stanza_t* receipt = xmpp_message_new(ctx_, "chat", to.c_str(), nullptr);
    xmpp_stanza_t* received = IMStanza::element(ctx_, "received", kReceiptsNs);
    // Names the sender's own id and not messageId, which may have been replaced above and would
    // mean nothing to the sender.
    xmpp_stanza_set_attribute(received, "id", stanzaId.c_str());
    xmpp_stanza_add_child_ex(receipt, received, 0);
    // Asks the server not to keep the receipt in the archive.
    xmpp_stanza_add_child_ex(receipt, IMStanza::element(ctx_, "no-permanent-store", kHintsNs), 0);
    sendStanza(receipt);
  });
}

// The key is a room id, or empty for all one-to-one chat. Held arrivals are queued in the order
// they came; without a running catch-up the arrival is finished before this returns.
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
    // Reported as Inserted although nothing is stored, so receiveChat still sends the receipt for
    // a command.
    return IMStore::Insert::Inserted;
  }
  auto store = this->store();
  // Read before the store is handed the message, so noteLive gets the stamp it arrived with.
  const std::int64_t stamp = message->timestamp();
  // Having no store counts as a failure, which keeps receiveChat from sending a receipt.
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
    // The catch-up had filed this message as history, but it has now come live, so it is told
    // after all if the store could mark it unread.
    if (sync.history.count(message->serverId()) && store->markUnread(message->conversationId(), message->serverId())) {
      tell({message}, true);
    }
  }
  return outcome;
}

// Gathers news for a single delivery: three calls before the main thread gets round to it give one
// deliverTold with three messages and at most one list update.
void IMClientCore::tell(std::vector<IMMessagePtr> messages, bool listChanged) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(tellMutex_);
    told_.insert(told_.end(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    listChanged_ = listChanged_ || listChanged;
    // exchange returns the previous value, so just the first call since the last delivery
    // schedules a new one.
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
    // Cleared under the same lock that empties told_, so a tell coming right after schedules its
    // own delivery and no message is left behind.
    tellScheduled_ = false;
  }
  // Delegates are called without the lock, so they may cause another tell without a deadlock.
  // Messages go first, and the list update follows them.
  if (!messages.empty()) chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messagesDidReceive(messages); });
  if (listChanged) chatDelegates_.forEach([](IMChatManagerDelegate& d) { d.conversationListDidUpdate(); });
}
