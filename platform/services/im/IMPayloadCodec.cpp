#include "platform/services/im/IMPayloadCodec.h"

#include <cmath>

namespace IMPayloadCodec {
namespace {

const char* wireType(int type) {
  switch (type) {
    case IMMessageBody::Image: return "img";
    case IMMessageBody::Video: return "video";
    case IMMessageBody::Location: return "loc";
    case IMMessageBody::Voice: return "audio";
    case IMMessageBody::File: return "file";
    case IMMessageBody::Command: return "cmd";
    default: return "txt";
  }
}

std::optional<int> typeOfWire(const std::string& name) {
  if (name == "txt") return IMMessageBody::Text;
  if (name == "img") return IMMessageBody::Image;
  if (name == "video") return IMMessageBody::Video;
  if (name == "loc") return IMMessageBody::Location;
  if (name == "audio") return IMMessageBody::Voice;
  if (name == "file") return IMMessageBody::File;
  if (name == "cmd") return IMMessageBody::Command;
  return std::nullopt;
}

std::string text(const Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number(const Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return 0;
  double d = it->get<double>();
  return std::isfinite(d) ? d : 0;
}

// Only web addresses are fetched later; anything else (file:, data:, ...) is dropped here.
std::string webAddress(const Value& v, const char* key) {
  std::string url = text(v, key);
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return url;
  return {};
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

std::optional<Decoded> plainText(std::string_view bodyText) {
  if (bodyText.empty() || !validUtf8(bodyText)) return std::nullopt;
  Decoded decoded;
  decoded.body = IMMessageBody::textBody(shownText(bodyText));
  return decoded;
}

// The chat's emoji travel as bracketed codes of 4 or 5 ASCII characters ("[:D]", "[:-o]") with no
// other bracket inside: a cut at `end` that would keep part of one ends before it instead.
std::size_t beforeOpenCode(std::string_view text, std::size_t end) {
  const std::size_t from = end > 4 ? end - 4 : 0;
  for (std::size_t open = end; open-- > from;) {
    if (text[open] == ']') return end;
    if (text[open] != '[') continue;
    for (std::size_t length : {4, 5}) {
      const std::size_t close = open + length - 1;
      if (close < end || close >= text.size() || text[close] != ']') continue;
      bool code = true;
      for (std::size_t i = open + 1; i < close; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c >= 0x7F || c == '[' || c == ']') code = false;
      }
      if (code) return open;
    }
    return end;
  }
  return end;
}

}  // namespace

std::string shownText(std::string_view text) {
  if (text.size() <= kMaxBodyTextBytes) return std::string(text);
  const std::string_view marker = kCutMarker;
  std::size_t end = kMaxBodyTextBytes - marker.size();
  // Never inside a character, nor inside an emoji's code.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  end = beforeOpenCode(text, end);
  std::string out(text.substr(0, end));
  out += marker;
  return out;
}

namespace {

// One byte written in the body, and in the payload (JSON-escaped, then XML-escaped).
std::size_t wireCost(unsigned char c) {
  const auto xml = [](unsigned char b) -> std::size_t {
    switch (b) {
      case '&': return 5;   // &amp;
      case '<':
      case '>': return 4;   // &lt; &gt;
      case '"':
      case '\'': return 6;  // &quot; &apos;
      default: return 1;
    }
  };
  std::size_t payload;
  if (c == '"') {
    payload = 1 + xml('"');  // \"
  } else if (c == '\\') {
    payload = 2;
  } else if (c < 0x20) {
    payload = 6;  // \u00XX at most
  } else {
    payload = xml(c);
  }
  return xml(c) + payload;
}

}  // namespace

std::string sentText(std::string_view text) {
  std::size_t cost = 0;
  for (unsigned char c : text) cost += wireCost(c);
  if (text.size() <= kMaxBodyTextBytes && cost <= kMaxTextWireBytes) return std::string(text);
  const std::string_view marker = kCutMarker;
  std::size_t markerCost = 0;
  for (unsigned char c : marker) markerCost += wireCost(c);
  // The longest start that leaves room for the marker in both bounds, ended on a character's edge.
  std::size_t end = 0;
  cost = 0;
  while (end < text.size() && end + marker.size() < kMaxBodyTextBytes) {
    const std::size_t next = cost + wireCost(static_cast<unsigned char>(text[end]));
    if (next + markerCost > kMaxTextWireBytes) break;
    cost = next;
    ++end;
  }
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  if (end < text.size()) end = beforeOpenCode(text, end);
  std::string out(text.substr(0, end));
  out += marker;
  return out;
}

std::string summaryText(const IMMessageBody& body) {
  switch (body.type) {
    case IMMessageBody::Text: return body.text;
    case IMMessageBody::Image: return "[图片]";
    case IMMessageBody::Video: return "[视频]";
    case IMMessageBody::Location: return std::string("[位置] ").append(body.address);
    case IMMessageBody::Voice: return "[语音]";
    case IMMessageBody::File: return std::string("[文件] ").append(body.displayName);
    default: return "";
  }
}

Encoded encode(const IMMessageBody& body, const std::optional<Value>& ext, int chatType) {
  Value b = Value::object();
  // Receivers keep no more of a text (and our server carries no stanza much larger).
  const std::string shown = body.type == IMMessageBody::Text ? shownText(body.text) : std::string();
  switch (body.type) {
    case IMMessageBody::Text:
      b["text"] = shown;
      break;
    case IMMessageBody::Location:
      b["lat"] = body.latitude;
      b["lng"] = body.longitude;
      b["addr"] = body.address;
      break;
    case IMMessageBody::Command:
      b["action"] = body.action;
      if (!body.params.is_null()) b["params"] = body.params;
      break;
    default:
      b["url"] = body.remotePath;
      b["name"] = body.displayName;
      b["length"] = body.fileLength;
      if (body.type == IMMessageBody::Voice || body.type == IMMessageBody::Video) b["secs"] = body.duration;
      if (body.hasThumbnail()) {
        b["thumb"] = body.thumbnailRemotePath;
        b["thumbW"] = body.thumbnailWidth;
        b["thumbH"] = body.thumbnailHeight;
      }
      if (body.type == IMMessageBody::Image) {
        b["w"] = body.width;
        b["h"] = body.height;
      }
      break;
  }
  Encoded out;
  out.bodyText = body.type == IMMessageBody::Text ? shown : summaryText(body);
  // Plain text to one person with nothing beside it reads the same from the body alone: no payload,
  // half the bytes for the server to parse and archive twice. (XML reads a carriage return as a line
  // feed, so such a text keeps its payload.)
  if (body.type == IMMessageBody::Text && chatType == 0 && !(ext && ext->is_object()) && !body.text.empty() &&
      body.text.size() <= kMaxBodyTextBytes && body.text.find('\r') == std::string::npos && validUtf8(body.text)) {
    return out;
  }
  Value p = Value::object();
  p["v"] = 1;
  p["type"] = wireType(body.type);
  p["body"] = std::move(b);
  p["chat"] = chatType;
  if (ext && ext->is_object()) p["ext"] = *ext;
  out.payload = Values::jsonText(p).value_or("{}");
  // An empty body would make some servers drop the message from offline storage.
  if (out.bodyText.empty()) out.bodyText.push_back(' ');
  return out;
}

std::optional<Decoded> decode(std::string_view payload, std::string_view bodyText) {
  // A payload too large to read is passed over for the plain text.
  if (payload.empty() || payload.size() > kMaxPayloadBytes) return plainText(bodyText);
  auto parsed = Values::parseJSON(payload);
  if (!parsed || !parsed->is_object()) return plainText(bodyText);
  const Value& p = *parsed;
  auto type = typeOfWire(text(p, "type"));
  auto bodyIt = p.find("body");
  if (!type || bodyIt == p.end() || !bodyIt->is_object()) {
    // A kind from a newer client: shown as its plain text, with its extension kept.
    auto decoded = plainText(bodyText);
    if (decoded) {
      if (auto e = p.find("ext"); e != p.end() && e->is_object()) decoded->ext = *e;
    }
    return decoded;
  }
  const Value& b = *bodyIt;
  Decoded decoded;
  IMMessageBody& body = decoded.body;
  body.type = *type;
  switch (*type) {
    case IMMessageBody::Text:
      body.text = shownText(text(b, "text"));
      break;
    case IMMessageBody::Location:
      body.latitude = number(b, "lat");
      body.longitude = number(b, "lng");
      body.address = text(b, "addr");
      break;
    case IMMessageBody::Command:
      body.action = text(b, "action");
      if (auto it = b.find("params"); it != b.end()) body.params = *it;
      break;
    default:
      body.remotePath = webAddress(b, "url");
      body.displayName = text(b, "name");
      body.fileLength = static_cast<long long>(std::max(0.0, std::min(number(b, "length"), 9.0e15)));
      body.duration = static_cast<int>(std::max(0.0, std::min(number(b, "secs"), 2.0e9)));
      body.thumbnailRemotePath = webAddress(b, "thumb");
      body.thumbnailWidth = std::max(0.0, number(b, "thumbW"));
      body.thumbnailHeight = std::max(0.0, number(b, "thumbH"));
      body.width = std::max(0.0, number(b, "w"));
      body.height = std::max(0.0, number(b, "h"));
      body.downloadStatus = IMMessageBody::Pending;
      body.thumbnailDownloadStatus = IMMessageBody::Pending;
      break;
  }
  if (auto e = p.find("ext"); e != p.end() && e->is_object()) decoded.ext = *e;
  if (auto c = p.find("chat"); c != p.end() && c->is_number_integer()) {
    auto chat = c->get<long long>();
    if (chat >= 0 && chat <= 2) decoded.chatType = static_cast<int>(chat);
  }
  return decoded;
}

}  // namespace IMPayloadCodec
