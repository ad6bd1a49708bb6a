#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/services/im/IMMessageBody.h"

// The application payload of a message on the wire: a JSON object inside
// <payload xmlns="urn:chengfan:im:1"> beside the plain <body> every XMPP client shows.
//   {"v": 1, "type": "txt" | "img" | "video" | "loc" | "audio" | "file" | "cmd",
//    "body": {kind fields}, "ext": {extension dictionary}, "chat": 0 | 1 | 2}
// Local paths and download states never leave the device.
namespace IMPayloadCodec {

inline constexpr const char* kNamespace = "urn:chengfan:im:1";
// A larger payload is read as its plain text; a longer text is shown cut, ending in the marker.
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024;
inline constexpr std::size_t kMaxBodyTextBytes = 32 * 1024;
inline constexpr const char* kCutMarker = "…（消息过长，后文未显示）";

struct Decoded {
  IMMessageBody body;
  std::optional<Value> ext;
  // The chat type the sender stated, when it did.
  std::optional<int> chatType;
};

struct Encoded {
  std::string payload;   // the JSON text; none for plain text to one person, which the body says whole
  std::string bodyText;  // the plain text for clients that know no payload
};

// What a text costs written into a stanza, in its body and again in the payload's JSON (escaped
// for XML there too). A text the kit sends costs at most this, which leaves room in our server's
// largest stanza (IMStanza::kMaxStanzaBytes) for the rest of the message.
inline constexpr std::size_t kMaxTextWireBytes = 88 * 1024;

// A text as the kit sends it: whole when receivers keep it whole (kMaxBodyTextBytes) and it costs no
// more than kMaxTextWireBytes written, else cut on a character's edge (never inside an emoji's text
// code) with kCutMarker so that it does. Cutting what it gives changes nothing.
std::string sentText(std::string_view text);

// A text goes as receivers keep it (shownText): what they would cut is not sent.
Encoded encode(const IMMessageBody& body, const std::optional<Value>& ext, int chatType);

// A message from the wire: the payload's text (empty when the stanza had none) and the plain body.
// Nothing when the message is to be ignored (nothing readable at all). A payload that
// is damaged, or a body kind this version does not know, falls back to the plain text; an
// extension that is not a dictionary is dropped.
std::optional<Decoded> decode(std::string_view payload, std::string_view bodyText);

// The text as kept: whole up to kMaxBodyTextBytes, else cut on a character's edge (never inside an
// emoji's text code) with kCutMarker.
std::string shownText(std::string_view text);

// The summary shown by clients that only read <body>.
std::string summaryText(const IMMessageBody& body);

}  // namespace IMPayloadCodec
