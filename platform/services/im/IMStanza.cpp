/*
 * Builds, reads and measures libstrophe stanzas, and converts between XMPP time stamps and
 * milliseconds. Text that the library allocates is copied into a std::string and freed here, so
 * callers get plain values, with an empty string or nullopt for what is absent. Stanzas found by a
 * lookup still belong to their parent and must not be released, while a newly made element or
 * reply is the caller's to release. Both ways of naming a sender end in the same domain check, and
 * the clock comparison rests on the stamp parser.
 */
#include "platform/services/im/IMStanza.h"

#include <strophe.h>

#include <cctype>
#include <cstdio>
#include <ctime>

namespace IMStanza {

xmpp_stanza_t* element(xmpp_ctx_t* ctx, const char* name, const char* ns) {
  xmpp_stanza_t* e = xmpp_stanza_new(ctx);
  xmpp_stanza_set_name(e, name);
  if (ns) xmpp_stanza_set_ns(e, ns);
  return e;
}

void addText(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const std::string& text) {
  xmpp_stanza_t* t = xmpp_stanza_new(ctx);
  xmpp_stanza_set_text_with_size(t, text.data(), text.size());
  // The 0 hands our only reference to the parent instead of adding one, so the text node must not
  // be released here.
  xmpp_stanza_add_child_ex(parent, t, 0);
}

std::optional<std::size_t> writtenSize(xmpp_stanza_t* stanza) {
  char* text = nullptr;
  std::size_t length = 0;
  // The library has no size query in use here, so the whole stanza is written out, measured and
  // thrown away: the cost grows with the stanza.
  if (xmpp_stanza_to_text(stanza, &text, &length) != XMPP_EOK) return std::nullopt;
  xmpp_free(xmpp_stanza_get_context(stanza), text);
  return length;
}

std::string type(xmpp_stanza_t* stanza) {
  const char* t = stanza ? xmpp_stanza_get_type(stanza) : nullptr;
  return t ? t : "";
}

std::string id(xmpp_stanza_t* stanza) {
  const char* i = stanza ? xmpp_stanza_get_id(stanza) : nullptr;
  return i ? i : "";
}

std::string childText(xmpp_stanza_t* parent, const char* name, const char* ns) {
  if (!parent) return {};
  xmpp_stanza_t* child = ns ? xmpp_stanza_get_child_by_name_and_ns(parent, name, ns)
                            : xmpp_stanza_get_child_by_name(parent, name);
  if (!child) return {};
  // Unlike a name or an attribute, this text is a fresh copy that must go back through xmpp_free.
  char* text = xmpp_stanza_get_text(child);
  if (!text) return {};
  std::string out(text);
  xmpp_free(xmpp_stanza_get_context(child), text);
  return out;
}

std::string attributeOfChild(xmpp_stanza_t* parent, const char* name, const char* ns, const char* attribute) {
  if (!parent) return {};
  xmpp_stanza_t* child = xmpp_stanza_get_child_by_name_and_ns(parent, name, ns);
  const char* value = child ? xmpp_stanza_get_attribute(child, attribute) : nullptr;
  return value ? value : "";
}


std::optional<std::string> userOf(xmpp_ctx_t* ctx, const char* jid, const std::string& domain) {
  if (!jid) return std::nullopt;
  char* node = xmpp_jid_node(ctx, jid);
  char* host = xmpp_jid_domain(ctx, jid);
  std::optional<std::string> out;
  if (node && host && *node && domain == host) out = std::string(node);
  if (node) xmpp_free(ctx, node);
  if (host) xmpp_free(ctx, host);
  return out;
}

std::optional<std::string> senderOf(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, const std::string& domain) {
  return userOf(ctx, xmpp_stanza_get_from(stanza), domain);
}

xmpp_stanza_t* lastChild(xmpp_stanza_t* parent, const char* name, const char* ns) {
  xmpp_stanza_t* found = nullptr;
  // The library's own lookup stops at the first match, so the direct children are walked to the
  // end. Text nodes have no name, hence the null checks before the strings are made.
  for (xmpp_stanza_t* c = parent ? xmpp_stanza_get_children(parent) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    const char* n = xmpp_stanza_get_name(c);
    const char* s = xmpp_stanza_get_ns(c);
    if (n && s && std::string(n) == name && std::string(s) == ns) found = c;
  }
  return found;
}

xmpp_stanza_t* roomUserElement(xmpp_stanza_t* stanza) { return lastChild(stanza, "x", kMucUserNs); }

std::optional<std::string> roomSender(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, const std::string& domain) {
  xmpp_stanza_t* x = roomUserElement(stanza);
  xmpp_stanza_t* item = x ? xmpp_stanza_get_child_by_name(x, "item") : nullptr;
  return item ? userOf(ctx, xmpp_stanza_get_attribute(item, "jid"), domain) : std::nullopt;
}

// Ids put on by other archives are passed over, as an id means something only to the archive that
// gave it. The stanza must not be null here.
std::string stanzaIdBy(xmpp_stanza_t* stanza, const std::string& archive) {
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    const char* ns = xmpp_stanza_get_ns(c);
    const char* by = xmpp_stanza_get_attribute(c, "by");
    const char* value = xmpp_stanza_get_attribute(c, "id");
    if (name && ns && by && value && std::string(name) == "stanza-id" && std::string(ns) == "urn:xmpp:sid:0" &&
        archive == by) {
      return value;
    }
  }
  return {};
}

std::optional<std::int64_t> parseStamp(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  // Fields sit at fixed positions, so each must have its full width: "2026-1-3" fails.
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  // The field checks must come first: once the seconds at 17 and 18 are read, the text has at
  // least 19 characters and the separators can be indexed.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  // Second 60 is let in for leap seconds; timegm carries it into the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  int millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    // The scale runs 100, 10, 1, 0: ".25" gives 250, and digits past the third add nothing, so
    // ".123456" gives 123.
    int scale = 100;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      millis += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
  }
  int offsetMinutes = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || text[at + 3] != ':') return std::nullopt;
    // The offset is taken off later: 17:40+08:00 has 480 minutes and becomes 09:40 UTC. A stamp
    // with neither an offset nor a Z is refused.
    offsetMinutes = (*oh * 60 + *om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm takes the fields as UTC, where mktime would apply the device's own time zone.
  std::int64_t seconds = timegm(&tm) - static_cast<std::int64_t>(offsetMinutes) * 60;
  return seconds * 1000 + millis;
}

std::optional<std::int64_t> clockOffset(std::string_view utc, std::int64_t asked, std::int64_t answered) {
  const auto stamp = parseStamp(utc);
  // An answer earlier than its question means our clock was set back meanwhile, so the two times
  // bound nothing.
  if (!stamp || answered < asked) return std::nullopt;
  // The text's last digit: the server's clock read anywhere in [stamp, stamp + step).
  std::int64_t step = 1000;
  // Two fraction digits give a step of 10 ms; three or more give 1, the finest parseStamp keeps.
  if (const auto dot = utc.find('.'); dot != std::string_view::npos) {
    for (std::size_t i = dot + 1; i < utc.size() && step > 1 && std::isdigit(static_cast<unsigned char>(utc[i])); ++i) {
      step /= 10;
    }
  }
  // It was read while we waited, so the offset lies in [stamp - answered, stamp + step - asked].
  const std::int64_t lowest = *stamp - answered, highest = *stamp + step - asked;
  // The end nearest zero wins. For a whole-second stamp of 10000, asked at 7000 and answered at
  // 7200, the range is 2800 to 4000 and gives 2800; asked at 10300 and answered at 10500, it is
  // -500 to 700 and gives 0.
  if (lowest > 0) return lowest;
  if (highest < 0) return highest;
  return 0;
}

std::string formatStamp(std::int64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  // The milliseconds are written in three digits, so 1500 gives "1970-01-01T00:00:01.500Z", which
  // parseStamp reads back as 1500.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

xmpp_stanza_t* iqReply(xmpp_ctx_t* ctx, xmpp_stanza_t* request, const char* type) {
  xmpp_stanza_t* reply = xmpp_iq_new(ctx, type, xmpp_stanza_get_id(request));
  if (const char* from = xmpp_stanza_get_from(request)) xmpp_stanza_set_to(reply, from);
  return reply;
}

}  // namespace IMStanza
