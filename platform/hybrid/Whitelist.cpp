#include "platform/hybrid/Whitelist.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A glob with "*" as the only wildcard, as an anchored regular expression.
std::regex globRegex(const std::string& glob) {
  std::string expression;
  for (char c : glob) {
    if (c == '*') {
      expression += ".*";
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      expression += c;
    } else {
      expression += '\\';
      expression += c;
    }
  }
  return std::regex(expression, std::regex::icase);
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

}  // namespace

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
      schemes = {lower(rest.substr(0, sep))};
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
    // "*.example.com" also covers "example.com" itself.
    std::regex host = globRegex(hostPort);
    if (hostPort.rfind("*.", 0) == 0) {
      std::string expression = "(.*\\.)?";
      for (std::size_t i = 2; i < hostPort.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(hostPort[i]))) expression.push_back('\\');
        expression.push_back(hostPort[i]);
      }
      host = std::regex(expression, std::regex::icase);
    }
    for (const auto& scheme : schemes) {
      patterns_.push_back({scheme, host, port == "*" ? "" : port, globRegex(path)});
      if (scheme != "*" && std::find(schemes_.begin(), schemes_.end(), scheme) == schemes_.end()) {
        schemes_.push_back(scheme);
      }
    }
  }
}

bool Whitelist::schemeIsAllowed(const std::string& scheme) const {
  const std::string s = lower(scheme);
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
  const std::string scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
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
    if (!std::regex_match(host, p.host)) continue;
    if (!p.port.empty() && p.port != std::to_string(port)) continue;
    if (!std::regex_match(path, p.path)) continue;
    return true;
  }
  return false;
}

std::string Whitelist::errorStringForURL(const std::string& url) const {
  return "ERROR whitelist rejection: url='" + url + "'";
}
