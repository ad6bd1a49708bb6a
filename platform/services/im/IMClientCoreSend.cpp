// The sending side of the kit's inside: messages out, their confirmation, read markers.
#include <strophe.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMClientCoreParts.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

using namespace im_core_parts;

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
    auto self = shared_from_this();
    const auto told = [self, send, error] {
      self->onMain([self, send, error] {
        if (send.completion) send.completion(send.message, error);
        self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messageStatusDidChange(send.message, error); });
      });
    };
    if (error) {
      // The status alone: the peer's receipt may have been stored since this copy was made.
      if (store && storeStatus) store->updateMessageStatus(id, send.message->status());
      told();
      continue;
    }
    // The server has it now: it takes its place in the conversation's one order, after what the
    // server handed over before. While that archive catches up, what it hands over comes first (the
    // catch-up's own copy of the message places it there). Held work that a sign-out or a group's
    // removal drops still places it and tells.
    struct Once {
      std::function<void()> work;
      void run() {
        if (auto now = std::exchange(work, nullptr)) now();
      }
      ~Once() {
        if (work) work();
      }
    };
    auto place = std::make_shared<Once>();
    place->work = [self, store, send, told] {
      if (store) {
        if (auto placed = store->markSent(send.message->messageId(), self->serverNowMs())) {
          send.message->setTimestamp(*placed);
        }
      }
      told();
    };
    const std::string key = send.message->chatType() == IMMessage::Chat ? std::string() : send.message->to();
    arrive(key, [place] { place->run(); });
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
