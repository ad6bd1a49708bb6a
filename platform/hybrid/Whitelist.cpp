#include "platform/hybrid/Whitelist.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace {

// ASCII only: bytes of international names stay as they are.
std::string whitelistLower(std::string_view view) {
  std::string text(view);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The first place of `needle` in `text` at or after `from` (npos when none), by Knuth-Morris-Pratt:
// no step goes back, so a hostile text costs its length, never a product of lengths.
std::size_t findFrom(std::string_view text, const std::string& needle, const std::vector<std::size_t>& border,
                     std::size_t from) {
  if (needle.empty()) return from;
  std::size_t matched = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    while (matched > 0 && text[i] != needle[matched]) matched = border[matched - 1];
    if (text[i] == needle[matched]) ++matched;
    if (matched == needle.size()) return i + 1 - needle.size();
  }
  return std::string::npos;
}

std::vector<std::size_t> borders(const std::string& needle) {
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  return border;
}

// The host as decoded: letters, digits and the characters a registered name or an IP literal may hold
// (non-ASCII bytes of an international name included).
bool plainHost(const std::string& host) {
  static const std::string allowed = "-._~!$&'()*+,;=:";
  for (unsigned char c : host) {
    if (!std::isalnum(c) && c < 0x80 && allowed.find(static_cast<char>(c)) == std::string::npos) return false;
  }
  return true;
}

// The domain itself or any level below it.
bool coveredBy(const std::string& host, const std::string& domain) {
  const std::string name = whitelistLower(host);
  if (name == domain) return true;
  return name.size() > domain.size() &&
         name.compare(name.size() - domain.size(), domain.size(), domain) == 0 &&
         name[name.size() - domain.size() - 1] == '.';
}

}  // namespace

Whitelist::Glob::Glob(const std::string& pattern) {
  std::size_t start = 0;
  while (true) {
    const auto star = pattern.find('*', start);
    const auto length = star == std::string::npos ? std::string::npos : star - start;
    std::string text = whitelistLower(std::string_view(pattern).substr(start, length));
    auto border = borders(text);
    parts_.push_back({std::move(text), std::move(border)});
    if (star == std::string::npos) break;
    start = star + 1;
  }
}

bool Whitelist::Glob::matches(std::string_view raw) const {
  const std::string text = whitelistLower(raw);
  const std::string& head = parts_.front().text;
  if (parts_.size() == 1) return text == head;
  const std::string& tail = parts_.back().text;
  if (text.size() < head.size() + tail.size()) return false;
  if (text.compare(0, head.size(), head) != 0) return false;
  if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  // The middle parts in order, each at its first place after the one before, all before the tail.
  const std::string_view middle = std::string_view(text).substr(0, text.size() - tail.size());
  std::size_t at = head.size();
  for (std::size_t i = 1; i + 1 < parts_.size(); ++i) {
    const auto found = findFrom(middle, parts_[i].text, parts_[i].border, at);
    if (found == std::string::npos) return false;
    at = found + parts_[i].text.size();
  }
  return true;
}

Whitelist::Whitelist(const std::vector<std::string>& origins) : origins_(origins) {
  for (const auto& origin : origins) {
    if (origin == "*") {
      allowAll_ = true;
      continue;
    }
    std::string rest = origin;
    std::vector<std::string> schemes;
    const auto sep = rest.find("://");
    if (sep == std::string::npos) {
      schemes = {"http", "https"};
    } else {
      schemes = {whitelistLower(rest.substr(0, sep))};
      rest = rest.substr(sep + 3);
    }
    const auto slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/*" : rest.substr(slash);
    std::string port;
    if (const auto colon = hostPort.rfind(':'); colon != std::string::npos) {
      port = hostPort.substr(colon + 1);
      hostPort = hostPort.substr(0, colon);
    }
    // "*.example.com" also covers "example.com" itself; the rest of such a host is literal text.
    const bool subdomains = hostPort.rfind("*.", 0) == 0;
    const std::string domain = subdomains ? whitelistLower(hostPort.substr(2)) : std::string();
    const Glob host(hostPort);
    const Glob pathGlob(path);
    for (const auto& scheme : schemes) {
      patterns_.push_back({scheme, host, subdomains, domain, port == "*" ? "" : port, pathGlob});
      if (scheme != "*" && std::find(schemes_.begin(), schemes_.end(), scheme) == schemes_.end()) {
        schemes_.push_back(scheme);
      }
    }
  }
}

bool Whitelist::schemeIsAllowed(const std::string& scheme) const {
  const std::string s = whitelistLower(scheme);
  if (s == "http" || s == "https" || s == "ftp" || s == "ftps") return true;
  return std::find(schemes_.begin(), schemes_.end(), s) != schemes_.end();
}

bool Whitelist::URLIsAllowed(const std::string& url) const {
  if (allowAll_) return true;
  // The engine reads a backslash as "/" and drops tabs and line breaks, so text with either could
  // name another host than the one parsed here.
  for (unsigned char c : url) {
    if (c == '\\' || c <= 0x20 || c == 0x7f) return false;
  }
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  const std::string scheme = whitelistLower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  if (!plainHost(host)) {
    g_uri_unref(uri);
    return false;
  }
  const int port = g_uri_get_port(uri);
  const char* rawPath = g_uri_get_path(uri);
  const std::string path = rawPath && *rawPath ? rawPath : "/";
  g_uri_unref(uri);
  for (const auto& p : patterns_) {
    if (p.scheme != "*" && p.scheme != scheme) continue;
    if (p.subdomains ? !coveredBy(host, p.domain) : !p.host.matches(host)) continue;
    if (!p.port.empty() && p.port != std::to_string(port)) continue;
    if (!p.path.matches(path)) continue;
    return true;
  }
  return false;
}

std::string Whitelist::errorStringForURL(const std::string& url) const {
  return "ERROR whitelist rejection: url='" + url + "'";
}
