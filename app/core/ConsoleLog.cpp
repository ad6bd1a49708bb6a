#include "app/core/ConsoleLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <regex>

namespace {
std::mutex& consoleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

template <class Replace>
std::string replaceMatches(const std::string& text, const std::regex& pattern, Replace replace) {
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    out += replace(*it);
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}
}  // namespace

void ConsoleLog::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(consoleMutex());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

bool ConsoleLog::isSecretName(const std::string& name) {
  const std::string key = lower(name);
  static const char* const kSecretParts[] = {"password", "passwd", "pwd",     "token",  "secret",
                                             "captcha",  "gesture", "sms",    "verify", "verification"};
  for (const char* part : kSecretParts) {
    if (key.find(part) != std::string::npos) return true;
  }
  // Codes that prove identity; business outcome "code" and the tenant, app and page codes are not.
  return key == "code" ? false : (key.size() > 5 && key.compare(key.size() - 5, 5, "_code") == 0 &&
                                  key != "tenant_code" && key != "app_code" && key != "page_code" &&
                                  key != "erp_user_code" && key != "user_code");
}

std::string ConsoleLog::maskSecrets(const std::string& text) {
  static const std::regex kJsonPair(R"re(("([^"\\]*)"\s*:\s*)("(?:[^"\\]|\\.)*"|-?[0-9][0-9.eE+-]*))re");
  static const std::regex kQueryPair(R"re(([?&;]([A-Za-z0-9_.-]+)=)([^&#\s"]*))re");
  std::string masked = replaceMatches(text, kJsonPair, [](const std::smatch& m) {
    return isSecretName(m[2].str()) ? m[1].str() + "\"***\"" : m[0].str();
  });
  return replaceMatches(masked, kQueryPair, [](const std::smatch& m) {
    return isSecretName(m[2].str()) || m[2].str() == "code" ? m[1].str() + "***" : m[0].str();
  });
}
