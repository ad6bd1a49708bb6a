// History past the local store, from the server's message archive (XEP-0313).
#include <strophe.h>

#include <algorithm>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

namespace {

constexpr const char* kMamNs = "urn:xmpp:mam:2";
constexpr const char* kForwardNs = "urn:xmpp:forward:0";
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
  auto stamp = IMStanza::parseStamp(IMStanza::attributeOfChild(forwarded, "delay", "urn:xmpp:delay", "stamp"));
  message->setTimestamp(stamp.value_or(0));
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  std::lock_guard<std::mutex> lock(mutex_);
  archived_[key].push_back(message);
  return true;
}

int IMClientCore::fetchArchive(const std::string& conversationId, int conversationType, std::int64_t beforeMs,
                               const std::string& beforeArchiveId, int max) {
  auto store = this->store();
  if (!store || !connected_ || max <= 0 || conversationId.empty()) return 0;
  bool group = conversationType != IMMessage::Chat;
  std::string queryId = "h" + IMMessage::newMessageId();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    archived_[queryId];
  }
  std::string archive = group ? roomJid(conversationId) : std::string();
  std::string with = group ? std::string() : bareJid(conversationId);
  std::string end = IMStanza::formatStamp(beforeMs - 1);
  iqSync(
      [&](xmpp_ctx_t* ctx) {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", nullptr);
        if (!archive.empty()) xmpp_stanza_set_to(iq, archive.c_str());
        xmpp_stanza_t* query = IMStanza::element(ctx, "query", kMamNs);
        xmpp_stanza_set_attribute(query, "queryid", queryId.c_str());
        xmpp_stanza_t* form = IMStanza::element(ctx, "x", kDataNs);
        xmpp_stanza_set_type(form, "submit");
        addField(ctx, form, "FORM_TYPE", kMamNs, "hidden");
        if (!with.empty()) addField(ctx, form, "with", with, nullptr);
        if (beforeArchiveId.empty()) addField(ctx, form, "end", end, nullptr);
        xmpp_stanza_add_child_ex(query, form, 0);
        xmpp_stanza_t* set = IMStanza::element(ctx, "set", kRsmNs);
        xmpp_stanza_t* limit = IMStanza::element(ctx, "max", nullptr);
        // Receipts and markers share the archive; room for them beside the messages asked for.
        IMStanza::addText(ctx, limit, std::to_string(max * 2 + 10));
        xmpp_stanza_add_child_ex(set, limit, 0);
        xmpp_stanza_t* before = IMStanza::element(ctx, "before", nullptr);
        if (!beforeArchiveId.empty()) IMStanza::addText(ctx, before, beforeArchiveId);
        xmpp_stanza_add_child_ex(set, before, 0);
        xmpp_stanza_add_child_ex(query, set, 0);
        xmpp_stanza_add_child_ex(iq, query, 0);
        return iq;
      },
      [](xmpp_stanza_t*) {});
  std::vector<IMMessagePtr> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    found = std::move(archived_[queryId]);
    archived_.erase(queryId);
  }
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
