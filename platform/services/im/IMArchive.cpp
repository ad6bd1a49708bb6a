// History past the local store, from the server's message archive (XEP-0313).
#include <strophe.h>

#include <algorithm>
#include <cstdio>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

namespace {

constexpr const char* kMamNs = "urn:xmpp:mam:2";
using IMStanza::kForwardNs;
using IMStanza::kDataNs;
constexpr const char* kRsmNs = "http://jabber.org/protocol/rsm";
using IMStanza::kMaxIdLength;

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
    char* nick = from ? xmpp_jid_resource(ctx_, from) : nullptr;
    std::string sender = nick ? nick : "";
    message->setConversationId(room ? room : "");
    message->setTo(room ? room : "");
    message->setFrom(sender);
    message->setChatType(decoded->chatType.value_or(IMMessage::GroupChat) == IMMessage::ChatRoom ? IMMessage::ChatRoom
                                                                                                : IMMessage::GroupChat);
    message->setDirection(sender == me ? IMMessage::Send : IMMessage::Receive);
    if (room) xmpp_free(ctx_, room);
    if (nick) xmpp_free(ctx_, nick);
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

// What arrived while this client was away or dead, from the archive (the account's own for
// one-to-one chats, the room's for a group): everything after the newest archived message held,
// page by page, each kept once. A store that holds nothing archived there yet has nothing to catch
// up with; its history comes by pages.
void IMClientCore::catchUp(const std::string& room) {
  auto store = this->store();
  if (!store) return;
  auto anchor = store->newestArchived(room);
  if (!anchor) return;
  ArchiveQuery query;
  if (!room.empty()) query.archive = roomJid(room);
  if (anchor->archiveId.empty()) {
    // Nothing held has an archive id: from the newest message's second on, repeats dropped.
    query.start = IMStanza::formatStamp(anchor->timestamp - anchor->timestamp % 1000);
  } else {
    query.after = anchor->archiveId;
  }
  query.max = 100;
  const std::string me = currentUsername();
  const int conversationType = room.empty() ? IMMessage::Chat : IMMessage::GroupChat;
  // Bounded: a store far behind takes the rest by pages.
  for (int pages = 0; pages < 100; ++pages) {
    ArchivePage page = queryArchive(query);
    if (!page.answered) return;
    std::vector<IMMessagePtr> found;
    for (const auto& m : page.messages) {
      if (room.empty() ? m->chatType() != IMMessage::Chat : m->conversationId() != room) continue;
      // Missed, not history: unread like any message that arrives.
      m->setIsRead(m->direction() == IMMessage::Send);
      found.push_back(m);
    }
    std::vector<IMMessagePtr> added;
    auto outcomes = store->storeMessages(found, conversationType);
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (outcomes[i] == IMStore::Insert::Inserted) added.push_back(found[i]);
      if (outcomes[i] == IMStore::Insert::Failed) {
        std::fprintf(stderr, "IM: the archived message %s could not be stored\n", found[i]->serverId().c_str());
      }
    }
    if (!added.empty()) {
      auto self = shared_from_this();
      onMain([self, added] {
        self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messagesDidReceive(added); });
        self->chatDelegates_.forEach([](IMChatManagerDelegate& d) { d.conversationListDidUpdate(); });
      });
    }
    if (page.complete || page.last.empty()) return;
    query.start.clear();
    query.after = page.last;
  }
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
