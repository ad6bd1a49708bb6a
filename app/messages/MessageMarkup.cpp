/*
 * Turns a small HTML-like text into an attributed string in one pass, without building a tree.
 * Plain characters gather in a buffer; at a complete tag the buffer is decoded and appended in the
 * style that held before the tag, and the tag then changes the bold depth, the link or the buffer.
 * Text outside a link is searched for bare web addresses, while text inside one keeps that link as
 * a whole. Malformed input is not an error: it ends up as text or as no link.
 */
#include "app/messages/MessageMarkup.h"

#include <cctype>
#include <optional>
#include <vector>

#include "platform/foundation/NSStringUtf16.h"

namespace MessageMarkup {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One pass from left to right that does not read its own output again, so "&amp;lt;" ends as
// "&lt;" and is not decoded a second time. An ampersand that starts none of the listed entities is
// copied as it stands.
std::string decodeEntities(const std::string& text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, plain] : kEntities) {
        const std::string e = entity;
        if (text.compare(i, e.size(), e) == 0) {
          out += plain;
          i += e.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::optional<std::string> hrefOf(const std::string& tag) {
  // Searched in lower case but cut from the original text, since the address may depend on case.
  // lower() changes bytes in place, so a position found in one string fits the other.
  const std::string low = lower(tag);
  const std::size_t at = low.find("href");
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = low.find('=', at);
  if (i == std::string::npos) return std::nullopt;
  ++i;
  while (i < tag.size() && tag[i] == ' ') ++i;
  if (i >= tag.size()) return std::nullopt;
  const char quote = tag[i];
  if (quote == '"' || quote == '\'') {
    const std::size_t end = tag.find(quote, i + 1);
    if (end == std::string::npos) return std::nullopt;
    return decodeEntities(tag.substr(i + 1, end - i - 1));
  }
  std::size_t end = i;
  while (end < tag.size() && tag[end] != ' ' && tag[end] != '>') ++end;
  return decodeEntities(tag.substr(i, end - i));
}

struct Run {
  std::string text;
  bool bold = false;
  std::optional<std::string> link;
};

void appendRun(NSMutableAttributedString& out, const Run& run, const UIFont& font, const UIColor& color) {
  if (run.text.empty()) return;
  NSAttributeDictionary attributes;
  attributes.font = run.bold ? UIFont::boldSystemFontOfSize(font.pointSize()) : font;
  attributes.foregroundColor = color;
  if (run.link) attributes.link = *run.link;
  out.appendAttributedString(NSAttributedString(run.text, attributes));
}

// Splits plain text so bare addresses become links of their own.
void appendPlain(NSMutableAttributedString& out, const std::string& text, bool bold, const UIFont& font,
                 const UIColor& color) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t found = std::string::npos;
    for (const char* scheme : {"http://", "https://"}) {
      const std::size_t at = text.find(scheme, start);
      // npos is the largest size_t, so a scheme that is not found cannot win, and of two hits the
      // earlier one does.
      if (at < found) found = at;
    }
    if (found == std::string::npos) {
      appendRun(out, {text.substr(start), bold, std::nullopt}, font, color);
      return;
    }
    appendRun(out, {text.substr(start, found - start), bold, std::nullopt}, font, color);
    std::size_t end = found;
    // The address ends at white space, a double quote, an opening angle bracket or the first byte
    // from 0x80, so Chinese text written straight after it stays outside the link. The scheme
    // passes this test itself, so end lies past found and the outer loop moves on.
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
           static_cast<unsigned char>(text[end]) < 0x80 && text[end] != '"' && text[end] != '<') {
      ++end;
    }
    const std::string url = text.substr(found, end - found);
    appendRun(out, {url, bold, url}, font, color);
    start = end;
  }
}

}  // namespace

NSAttributedString attributedText(const std::string& markup, const UIFont& font, const UIColor& color) {
  NSMutableAttributedString out;
  // A depth, not a flag: with b and strong nested, closing one leaves 1 and the text stays bold
  // until the other closes. A stray closing tag leaves it at 0.
  int bold = 0;
  std::optional<std::string> link;
  std::string pending;
  const auto flush = [&] {
    // Decoded only after the tags are cut out, so an escaped angle bracket becomes text and cannot
    // open a tag.
    const std::string text = decodeEntities(pending);
    pending.clear();
    if (link) {
      appendRun(out, {text, bold > 0, link}, font, color);
    } else {
      appendPlain(out, text, bold > 0, font, color);
    }
  };
  for (std::size_t i = 0; i < markup.size();) {
    if (markup[i] != '<') {
      pending += markup[i++];
      continue;
    }
    const std::size_t close = markup.find('>', i);
    if (close == std::string::npos) {
      pending += markup.substr(i);
      break;
    }
    const std::string tag = markup.substr(i + 1, close - i - 1);
    i = close + 1;
    std::string name = lower(tag);
    const bool ending = !name.empty() && name[0] == '/';
    if (ending) name.erase(0, 1);
    name = name.substr(0, name.find_first_of(" /\t"));
    // Runs before the tag takes effect, so the text gathered so far gets the old bold depth and
    // link.
    flush();
    if (name == "br") {
      pending += "\n";
    } else if (name == "p" && ending) {
      pending += "\n";
    } else if (name == "b" || name == "strong") {
      bold += ending ? (bold > 0 ? -1 : 0) : 1;
    } else if (name == "a") {
      link = ending ? std::nullopt : hrefOf(tag);
    }
  }
  flush();
  return out;
}

}  // namespace MessageMarkup
