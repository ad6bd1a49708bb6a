// History past the local store, from the server's message archive (XEP-0313).
#include <strophe.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

namespace {

constexpr const char* kMamNs = "urn:xmpp:mam:2";
using IMStanza::kForwardNs;
using IMStanza::kDataNs;
constexpr const char* kRsmNs = "http://jabber.org/protocol/rsm";
using IMStanza::kMaxIdLength;
// After the store refused a message and no later one came to show it takes them again, the archive
// is caught up once more after this long.
constexpr auto kCatchUpRetry = std::chrono::seconds(30);

std::string positionKey(const std::string& archive) { return "catch-up:" + archive; }

std::int64_t numberIn(const Value& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? Values::wholeNumber<std::int64_t>(*it, 0) : 0;
}

std::string textIn(const Value& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void addField(xmpp_ctx_t* ctx, xmpp_stanza_t* form, const char* var, const std::string& value, const char* type) {
  xmpp_stanza_t* field = IMStanza::element(ctx, "field", nullptr);
  xmpp_stanza_set_attribute(field, "var", var);
  if (type) xmpp_stanza_set_type(field, type);
  xmpp_stanza_t* v = IMStanza::element(ctx, "value", nullptr);
  IMStanza::addText(ctx, v, value);
  xmpp_stanza_add_child_ex(field, v, 0);
  xmpp_stanza_add_child_ex(form, field, 0);
}

}  // namespace

// An archived message arrives wrapped in a result of our query; only our own archive (no sender)
// or our group's archive may answer.
bool IMClientCore::receiveArchived(xmpp_stanza_t* stanza) {
  xmpp_stanza_t* result = xmpp_stanza_get_child_by_name_and_ns(stanza, "result", kMamNs);
  if (!result) return false;
  const char* queryId = xmpp_stanza_get_attribute(result, "queryid");
  xmpp_stanza_t* forwarded = xmpp_stanza_get_child_by_name_and_ns(result, "forwarded", kForwardNs);
  xmpp_stanza_t* inner = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
  if (!queryId || !inner) return true;
  std::string key = queryId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!archived_.count(key)) return true;
  }
  std::string payload = IMStanza::childText(inner, "payload", IMPayloadCodec::kNamespace);
  std::string bodyText = IMStanza::childText(inner, "body");
  if (payload.empty() && bodyText.empty()) return true;
  auto decoded = IMPayloadCodec::decode(payload, bodyText);
  if (!decoded || decoded->body.type == IMMessageBody::Command) return true;
  std::string me = currentUsername();
  std::string domain = options().domain;
  auto message = IMMessage::createEmpty();
  std::string id = IMStanza::id(inner);
  const char* archiveId = xmpp_stanza_get_attribute(result, "id");
  message->setMessageId(!id.empty() && id.size() <= kMaxIdLength ? id : (archiveId ? archiveId : IMMessage::newMessageId()));
  message->setServerId(archiveId ? archiveId : "");
  std::string type = IMStanza::type(inner);
  if (type == "groupchat") {
    const char* from = xmpp_stanza_get_from(inner);
    char* room = from ? xmpp_jid_node(ctx_, from) : nullptr;
    // The sender is the real address the room wrote into its archive, never the nick, which anyone
    // may take; unknown when the room keeps it to itself.
    const std::string sender = IMStanza::roomSender(ctx_, inner, domain).value_or("");
    message->setConversationId(room ? room : "");
    message->setTo(room ? room : "");
    message->setFrom(sender);
    message->setChatType(decoded->chatType.value_or(IMMessage::GroupChat) == IMMessage::ChatRoom ? IMMessage::ChatRoom
                                                                                                : IMMessage::GroupChat);
    message->setDirection(!sender.empty() && sender == me ? IMMessage::Send : IMMessage::Receive);
    if (room) xmpp_free(ctx_, room);
  } else {
    auto sender = IMStanza::senderOf(ctx_, inner, domain);
    const char* to = xmpp_stanza_get_attribute(inner, "to");
    char* toNode = to ? xmpp_jid_node(ctx_, to) : nullptr;
    std::string receiver = toNode ? toNode : "";
    if (toNode) xmpp_free(ctx_, toNode);
    if (!sender) return true;
    bool mine = *sender == me;
    message->setFrom(*sender);
    message->setTo(receiver);
    message->setConversationId(mine ? receiver : *sender);
    message->setChatType(IMMessage::Chat);
    message->setDirection(mine ? IMMessage::Send : IMMessage::Receive);
  }
  message->setStatus(IMMessage::Succeed);
  // Fetched history counts as seen: it never raises the unread count.
  message->setIsRead(true);
  message->setIsReadAcked(!xmpp_stanza_get_child_by_name_and_ns(inner, "markable", "urn:xmpp:chat-markers:0"));
  auto stamp = IMStanza::parseStamp(IMStanza::attributeOfChild(forwarded, "delay", "urn:xmpp:delay", "stamp"));
  message->setTimestamp(stamp.value_or(0));
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  std::lock_guard<std::mutex> lock(mutex_);
  archived_[key].push_back(message);
  return true;
}

IMClientCore::ArchivePage IMClientCore::queryArchive(const ArchiveQuery& q) {
  ArchivePage page;
  std::string queryId = "h" + IMMessage::newMessageId();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    archived_[queryId];
  }
  page.answered = iqSync(
      [&](xmpp_ctx_t* ctx) {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", nullptr);
        if (!q.archive.empty()) xmpp_stanza_set_to(iq, q.archive.c_str());
        xmpp_stanza_t* query = IMStanza::element(ctx, "query", kMamNs);
        xmpp_stanza_set_attribute(query, "queryid", queryId.c_str());
        xmpp_stanza_t* form = IMStanza::element(ctx, "x", kDataNs);
        xmpp_stanza_set_type(form, "submit");
        addField(ctx, form, "FORM_TYPE", kMamNs, "hidden");
        if (!q.with.empty()) addField(ctx, form, "with", q.with, nullptr);
        if (!q.start.empty()) addField(ctx, form, "start", q.start, nullptr);
        if (!q.end.empty()) addField(ctx, form, "end", q.end, nullptr);
        xmpp_stanza_add_child_ex(query, form, 0);
        xmpp_stanza_t* set = IMStanza::element(ctx, "set", kRsmNs);
        xmpp_stanza_t* limit = IMStanza::element(ctx, "max", nullptr);
        IMStanza::addText(ctx, limit, std::to_string(q.max));
        xmpp_stanza_add_child_ex(set, limit, 0);
        if (!q.after.empty()) {
          xmpp_stanza_t* after = IMStanza::element(ctx, "after", nullptr);
          IMStanza::addText(ctx, after, q.after);
          xmpp_stanza_add_child_ex(set, after, 0);
        }
        if (q.before) {
          xmpp_stanza_t* before = IMStanza::element(ctx, "before", nullptr);
          if (!q.before->empty()) IMStanza::addText(ctx, before, *q.before);
          xmpp_stanza_add_child_ex(set, before, 0);
        }
        xmpp_stanza_add_child_ex(query, set, 0);
        xmpp_stanza_add_child_ex(iq, query, 0);
        return iq;
      },
      [&page](xmpp_stanza_t* answer) {
        xmpp_stanza_t* fin = xmpp_stanza_get_child_by_name_and_ns(answer, "fin", kMamNs);
        if (IMStanza::type(answer) != "result" || !fin) {
          page.refused = IMStanza::type(answer) == "error";
          page.complete = true;
          return;
        }
        const char* complete = xmpp_stanza_get_attribute(fin, "complete");
        page.complete = complete && (std::string(complete) == "true" || std::string(complete) == "1");
        page.last = IMStanza::childText(xmpp_stanza_get_child_by_name_and_ns(fin, "set", kRsmNs), "last");
      });
  std::lock_guard<std::mutex> lock(mutex_);
  page.messages = std::move(archived_[queryId]);
  archived_.erase(queryId);
  return page;
}

// The start of an archive's first catch-up, made before the session (or the room) stores anything.
void IMClientCore::ensurePosition(const std::string& key) {
  auto store = this->store();
  if (!store) return;
  if (store->setting(positionKey(key))) return;
  Value position = Value::object();
  if (auto anchor = store->newestArchived(key)) {
    // A store of an earlier version: from the newest message it holds there.
    if (anchor->archiveId.empty()) {
      position["start"] = anchor->timestamp - anchor->timestamp % 1000;
    } else {
      position["after"] = anchor->archiveId;
      position["at"] = anchor->timestamp;
    }
  } else if (key.empty()) {
    // A store new to this device, for the rest of this sign-in: the rooms entered later (each
    // connection asks which) take only their newest page.
    freshStore_ = store->conversations().empty();
    // Nothing of the account's own archive is held: not its whole past, which comes by pages when
    // asked for, but from a minute back (the server's clock may not be known yet), that minute as
    // read history.
    const std::int64_t now = serverNowMs();
    position["start"] = now - 60000;
    position["since"] = now;
  } else {
    // A room nothing of which is held. A store new to this device takes the room's newest page; a
    // store in use takes everything the room holds, all of it new here. What was said before now
    // is kept as read history; what comes after is new.
    position[freshStore_ ? "newest" : "begin"] = true;
    position["since"] = serverNowMs();
  }
  store->setSetting(positionKey(key), Values::jsonText(position).value_or("{}"));
}

void IMClientCore::startCatchUp(const std::string& key) {
  auto store = this->store();
  if (!connected_ || !store) return;
  auto& sync = sync_[key];
  if (sync.running) {
    sync.again = true;
    return;
  }
  if (sync.inSync) saveLivePosition(key);
  sync = ArchiveSync{};
  sync.running = true;
  retryCatchUp_.erase(key);
  ensurePosition(key);
  const std::string position = store->setting(positionKey(key)).value_or("{}");
  auto self = shared_from_this();
  const std::uint64_t serial = connectionSerial_;
  {
    std::lock_guard<std::mutex> lock(catchUpMutex_);
    catchingUp_.insert(key);
  }
  // The archive is asked page by page and waited for: not on the kit's thread.
  std::thread([self, key, position, serial] {
    self->catchUp(key, position, serial);
    std::lock_guard<std::mutex> lock(self->catchUpMutex_);
    self->catchingUp_.erase(self->catchingUp_.find(key));
    self->catchUpEnded_.notify_all();
  }).detach();
}

void IMClientCore::awaitCatchUp(const std::string& key) {
  const auto wait = std::chrono::duration<double>(options().requestTimeoutSeconds);
  std::unique_lock<std::mutex> lock(catchUpMutex_);
  catchUpEnded_.wait_for(lock, wait, [&] { return !catchingUp_.count(key); });
}

// What arrived while this client was away or dead, from the archive (the account's own for
// one-to-one chats, the room's for a group): everything after the kept position, page by page, each
// message kept once. The position moves page by page over what is stored, and stops in front of a
// message the store refused.
void IMClientCore::catchUp(const std::string& key, const std::string& positionText, std::uint64_t serial) {
  bool whole = false, refused = false;
  std::set<std::string> seen, history;
  auto finish = [&] {
    auto self = shared_from_this();
    post([self, key, serial, whole, refused, seen = std::move(seen), history = std::move(history)] {
      self->finishCatchUp(key, serial, whole, refused, seen, history);
    });
  };
  auto store = this->store();
  const auto parsed = Values::parseJSON(positionText);
  if (!store || !parsed || !parsed->is_object()) return finish();
  const Value& position = *parsed;
  ArchiveQuery query;
  if (!key.empty()) query.archive = roomJid(key);
  query.max = 100;
  std::int64_t at = numberIn(position, "at");
  // Messages from before this time are the archive's past: kept as read, not told as new. A room's
  // archive stamps whole seconds, so a line of the second the member came in may be from after that: it
  // counts as new (one said just before may then count as new too, never one after as read).
  std::int64_t since = numberIn(position, "since");
  if (!key.empty()) since -= since % 1000;
  bool newest = position.contains("newest");
  if (const std::string after = textIn(position, "after"); !after.empty()) {
    query.after = after;
  } else if (position.contains("start")) {
    query.start = IMStanza::formatStamp(numberIn(position, "start"));
  } else if (newest) {
    // Of the past only its newest page; everything after it follows whole. The archive's end is
    // inclusive and in whole seconds: the past ends with the second before the entry's, which counts
    // as new.
    query.before = std::string();
    if (since > 0) query.end = IMStanza::formatStamp(since - 1000);
    query.max = 20;
  }
  const int conversationType = key.empty() ? IMMessage::Chat : IMMessage::GroupChat;
  // The position as kept now.
  Value current = position;
  const auto keep = [&](Value reached) {
    current = std::move(reached);
    store->setSetting(positionKey(key), Values::jsonText(current).value_or("{}"));
  };
  // Bounded: a store far behind takes the rest at the next catch-up, from where this one stopped.
  for (int pages = 0; pages < 100; ++pages) {
    ArchivePage page = queryArchive(query);
    if (!page.answered) break;  // the connection went: again after the next one
    if (page.refused) {
      // An archive entry the server no longer has: from its time instead.
      if (!query.after.empty() && at > 0) {
        query.after.clear();
        query.start = IMStanza::formatStamp(at - at % 1000);
        at = 0;
        continue;
      }
      break;
    }
    std::vector<IMMessagePtr> found;
    for (const auto& m : page.messages) {
      if (!m->serverId().empty()) seen.insert(m->serverId());
      if (key.empty() ? m->chatType() != IMMessage::Chat : m->conversationId() != key) continue;
      // Missed, not history: unread like any message that arrives.
      m->setIsRead(m->direction() == IMMessage::Send || m->timestamp() < since);
      found.push_back(m);
    }
    // The archive's own stamps, before the store keeps each no earlier than what came before it.
    std::vector<std::int64_t> stamps;
    for (const auto& m : found) stamps.push_back(m->timestamp());
    const auto outcomes = store->storeMessages(found, conversationType, true);
    std::vector<IMMessagePtr> added;
    std::size_t kept = found.size();
    bool stored = false;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (outcomes[i] == IMStore::Insert::Inserted) {
        stored = true;
        if (stamps[i] >= since) {
          added.push_back(found[i]);
        } else if (found[i]->direction() == IMMessage::Receive && !found[i]->serverId().empty()) {
          history.insert(found[i]->serverId());
        }
      }
      if (outcomes[i] == IMStore::Insert::Failed && kept == found.size()) {
        std::fprintf(stderr, "IM: the archived message %s could not be stored\n", found[i]->serverId().c_str());
        kept = i;
        refused = true;
      }
    }
    // Everything up to the first refused message is here: the position moves that far.
    // A position still in the past keeps its time for the next catch-up. The end of the past's
    // newest page has the past behind it, as has the archive's end: it was asked for after that time.
    const auto keepAfter = [&](const std::string& id, std::int64_t time, bool pastBehind) {
      Value reached = {{"after", id}, {"at", time}};
      if (!pastBehind && time < since) reached["since"] = since;
      keep(std::move(reached));
    };
    if (refused) {
      if (kept > 0) keepAfter(found[kept - 1]->serverId(), stamps[kept - 1], false);
    } else if (!page.last.empty()) {
      if (!found.empty()) at = stamps.back();
      keepAfter(page.last, at, newest || page.complete);
    } else if (current.contains("since")) {
      // Nothing (more) there: whatever the archive gets from now on is new.
      Value reached = current;
      reached.erase("since");
      if (reached.contains("newest")) {
        reached.erase("newest");
        reached["begin"] = true;
      }
      keep(std::move(reached));
    }
    if (stored) tell(std::move(added), true);
    if (refused) break;
    if (newest) {
      // Then everything newer than that page (or the whole archive, when the past was empty).
      newest = false;
    } else if (page.complete || page.last.empty()) {
      whole = true;
      break;
    }
    query.start.clear();
    query.end.clear();
    query.before.reset();
    query.after = page.last;
    query.max = 100;
  }
  finish();
}

void IMClientCore::finishCatchUp(const std::string& key, std::uint64_t serial, bool whole, bool refused,
                                 const std::set<std::string>& seen, std::set<std::string> history) {
  auto& sync = sync_[key];
  sync.running = false;
  if (refused || sync.refused) {
    sync.live.clear();
    if (retryCatchUp_.insert(key).second) catchUpRetryDue_ = Clock::current().now() + kCatchUpRetry;
  } else if (whole && serial == connectionSerial_ && connected_ && (key.empty() || present_.count(key))) {
    // From here on each message received live moves the position. One received while the archive
    // was asked is past the catch-up's end unless the archive gave it: everything before it has come
    // by one road or the other.
    sync.inSync = true;
    if (!sync.live.empty() && !seen.count(sync.live)) {
      sync.unsaved = 1;
    } else {
      sync.live.clear();
    }
  } else {
    sync.live.clear();
  }
  // What came live meanwhile follows the catch-up's messages. The server handing one over as new
  // (offline, say) outweighs the catch-up's guess that it was history.
  sync.seen = seen;
  sync.history = std::move(history);
  for (auto& arrival : std::exchange(sync.held, {})) arrival();
  auto& after = sync_[key];
  if (auto store = this->store()) {
    for (auto it = after.cameAt.rbegin(); it != after.cameAt.rend(); ++it) {
      store->raiseArrivedStamp(it->first->conversationId(), it->first->serverId(), it->second);
    }
  }
  after.cameAt.clear();
  after.seen.clear();
  after.history.clear();
  if (std::exchange(sync_[key].again, false)) startCatchUp(key);
}

void IMClientCore::noteLive(const std::string& key, const IMMessage& message, IMStore::Insert outcome,
                            std::int64_t stamp) {
  auto& sync = sync_[key];
  if (outcome == IMStore::Insert::Failed) {
    // The position stays in front of it; the archive is asked again once the store takes messages.
    if (sync.inSync) saveLivePosition(key);
    sync.inSync = false;
    sync.refused = true;
    if (!sync.running && retryCatchUp_.insert(key).second) {
      catchUpRetryDue_ = Clock::current().now() + kCatchUpRetry;
    }
    return;
  }
  if (retryCatchUp_.count(key)) {
    // The store takes messages again: what it refused comes from the archive now.
    startCatchUp(key);
    return;
  }
  if (!(sync.inSync || sync.running) || message.serverId().empty()) return;
  sync.live = message.serverId();
  sync.liveAt = stamp;
  if (!sync.inSync) return;
  // Kept now and then, and when the connection ends: after a crash the catch-up starts a little
  // further back and drops what it holds already.
  if (++sync.unsaved >= 50) saveLivePosition(key);
}

void IMClientCore::saveLivePosition(const std::string& key) {
  auto it = sync_.find(key);
  auto store = this->store();
  if (it == sync_.end() || !store || it->second.live.empty() || it->second.unsaved == 0) return;
  Value reached = {{"after", it->second.live}, {"at", it->second.liveAt}};
  store->setSetting(positionKey(key), Values::jsonText(reached).value_or("{}"));
  it->second.unsaved = 0;
}

int IMClientCore::fetchArchive(const std::string& conversationId, int conversationType, std::int64_t beforeMs,
                               const std::string& beforeArchiveId, int max) {
  auto store = this->store();
  if (!store || !connected_ || max <= 0 || conversationId.empty()) return 0;
  bool group = conversationType != IMMessage::Chat;
  ArchiveQuery query;
  query.archive = group ? roomJid(conversationId) : std::string();
  query.with = group ? std::string() : bareJid(conversationId);
  if (beforeArchiveId.empty()) query.end = IMStanza::formatStamp(beforeMs - 1);
  query.before = beforeArchiveId;
  // Receipts and markers share the archive; room for them beside the messages asked for.
  query.max = max * 2 + 10;
  std::vector<IMMessagePtr> found = queryArchive(query).messages;
  std::vector<IMMessagePtr> ours;
  for (auto it = found.rbegin(); it != found.rend() && static_cast<int>(ours.size()) < max; ++it) {
    if ((*it)->conversationId() == conversationId && !store->hasMessage((*it)->messageId())) ours.push_back(*it);
  }
  // Oldest first, so messages of one second keep the archive's order.
  std::reverse(ours.begin(), ours.end());
  // The archive stamps whole seconds: what came from before the anchor is kept before it.
  for (std::size_t i = 0; i < ours.size(); ++i) {
    auto limit = beforeMs - static_cast<std::int64_t>(ours.size() - i);
    if (ours[i]->timestamp() > limit) ours[i]->setTimestamp(limit);
  }
  int added = 0;
  for (bool inserted : store->insertMessages(ours, conversationType)) added += inserted ? 1 : 0;
  return added;
}
