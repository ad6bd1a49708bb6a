#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct _xmpp_ctx_t;
struct _xmpp_stanza_t;

// Small helpers over libstrophe's stanzas, for the kit's own sources.
namespace IMStanza {

inline constexpr const char* kDataNs = "jabber:x:data";
inline constexpr const char* kPrivateNs = "jabber:iq:private";
inline constexpr const char* kForwardNs = "urn:xmpp:forward:0";
inline constexpr const char* kDiscoInfoNs = "http://jabber.org/protocol/disco#info";
// A stanza id longer than this is not taken as a message id (a new one is made).
inline constexpr std::size_t kMaxIdLength = 128;
// The most bytes a stanza the kit sends may have: our server's c2s_stanza_size_limit
// (scripts/prosody-config), past which it ends the sender's stream. The largest message the
// application sends (a text of the 32 KiB shown, in its body and its payload) is about 66 KiB.
inline constexpr std::size_t kMaxStanzaBytes = 96 * 1024;
// The bytes of the stanza as written; nothing when it cannot be written.
std::optional<std::size_t> writtenSize(_xmpp_stanza_t* stanza);

_xmpp_stanza_t* element(_xmpp_ctx_t* ctx, const char* name, const char* ns);
void addText(_xmpp_ctx_t* ctx, _xmpp_stanza_t* parent, const std::string& text);
std::string type(_xmpp_stanza_t* stanza);
std::string id(_xmpp_stanza_t* stanza);
// The text of the first child of that name (and namespace, when given); empty when there is none.
std::string childText(_xmpp_stanza_t* parent, const char* name, const char* ns = nullptr);
std::string attributeOfChild(_xmpp_stanza_t* parent, const char* name, const char* ns, const char* attribute);
// The user part of the sender when the sender is a user of our own domain.
std::optional<std::string> senderOf(_xmpp_ctx_t* ctx, _xmpp_stanza_t* stanza, const std::string& domain);
// The user part of a JID of our own domain.
std::optional<std::string> userOf(_xmpp_ctx_t* ctx, const char* jid, const std::string& domain);
// The last child of that name and namespace.
_xmpp_stanza_t* lastChild(_xmpp_stanza_t* parent, const char* name, const char* ns);
inline constexpr const char* kMucUserNs = "http://jabber.org/protocol/muc#user";
// The room's own muc#user element of an occupant's presence, or of a message from the room's
// history or archive: the room adds it after whatever the occupant put in, so it is the last one.
_xmpp_stanza_t* roomUserElement(_xmpp_stanza_t* stanza);
// The user (of our domain) whose real address that element names; nothing when the room keeps it.
std::optional<std::string> roomSender(_xmpp_ctx_t* ctx, _xmpp_stanza_t* stanza, const std::string& domain);
// The archive id the given archive (our account or a room) put on the stanza; empty when none.
std::string stanzaIdBy(_xmpp_stanza_t* stanza, const std::string& archive);
// XEP-0082 date-time ("2026-12-13T17:40:00Z", fractions and offsets allowed) as milliseconds since 1970.
std::optional<std::int64_t> parseStamp(std::string_view text);
std::string formatStamp(std::int64_t millisecondsSince1970);
// How far the server's clock is ahead of ours, from its XEP-0202 "utc" text read between `asked` and
// `answered` (our milliseconds): the least correction that fits what the answer allows. A server
// telling whole seconds gives zero when the clocks agree within that second and the exchange.
std::optional<std::int64_t> clockOffset(std::string_view utc, std::int64_t asked, std::int64_t answered);
// An answer of that type to an iq: same id, addressed to its sender, or to the server (no address)
// when it names none, as a server speaking for the account does.
_xmpp_stanza_t* iqReply(_xmpp_ctx_t* ctx, _xmpp_stanza_t* request, const char* type);

}  // namespace IMStanza
