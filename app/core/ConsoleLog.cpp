#include "app/core/ConsoleLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <vector>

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

// White space as the console always read it: the C locale's six characters.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '.' || c == '-';
}

// The values of JSON pairs ("key": "text" or "key": number) with a secret key become "***". One
// pass with no step back: answers are arbitrary server text, so the cost must stay linear in it.
class JsonPairMasker {
 public:
  using Masked = bool (*)(const std::string& name);
  JsonPairMasker(const std::string& text, Masked masked) : text_(text), masked_(masked) {}

  std::string run() {
    const std::size_t n = text_.size();
    std::string out;
    out.reserve(n);
    std::size_t copied = 0;
    std::size_t p = 0;
    while (p < n) {
      std::size_t valueBegin = 0, valueEnd = 0, keyEnd = 0;
      if (text_[p] != '"' || !pairAt(p, &keyEnd, &valueBegin, &valueEnd)) {
        ++p;
        continue;
      }
      out.append(text_, copied, p - copied);
      if (masked_(text_.substr(p + 1, keyEnd - p - 1))) {
        out.append(text_, p, valueBegin - p);
        out += "\"***\"";
      } else {
        out.append(text_, p, valueEnd - p);
      }
      copied = p = valueEnd;
    }
    out.append(text_, copied, std::string::npos);
    return out;
  }

 private:
  // A pair starting at the quote at `p`: the key runs to the next quote (no backslash inside), then
  // blanks, a colon, blanks and a quoted text or a number.
  bool pairAt(std::size_t p, std::size_t* keyEnd, std::size_t* valueBegin, std::size_t* valueEnd) {
    const std::size_t n = text_.size();
    std::size_t q = p + 1;
    while (q < n && text_[q] != '"' && text_[q] != '\\') ++q;
    if (q >= n || text_[q] != '"') return false;
    std::size_t r = q + 1;
    while (r < n && isBlank(text_[r])) ++r;
    if (r >= n || text_[r] != ':') return false;
    ++r;
    while (r < n && isBlank(text_[r])) ++r;
    *keyEnd = q;
    *valueBegin = r;
    if (r < n && text_[r] == '"') {
      const std::size_t close = closingQuote(r + 1);
      if (close == std::string::npos) return false;
      *valueEnd = close + 1;
      return true;
    }
    std::size_t v = r;
    if (v < n && text_[v] == '-') ++v;
    if (v >= n || !isDigit(text_[v])) return false;
    for (++v; v < n; ++v) {
      const char c = text_[v];
      if (!isDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') break;
    }
    *valueEnd = v;
    return true;
  }

  // The quote that closes a text whose characters start at `from`; a backslash escapes any character
  // but a line break. Positions a failed search passed are remembered as failing, so later searches
  // from inside the same text stop at once instead of walking it again.
  std::size_t closingQuote(std::size_t from) {
    const std::size_t n = text_.size();
    if (fails_.empty()) fails_.assign(n + 1, false);
    std::size_t i = from;
    bool failed = false;
    while (true) {
      if (i >= n || fails_[i]) {
        failed = true;
        break;
      }
      const char c = text_[i];
      if (c == '"') break;
      if (c == '\\') {
        if (i + 1 >= n || text_[i + 1] == '\n' || text_[i + 1] == '\r') {
          failed = true;
          break;
        }
        i += 2;
      } else {
        ++i;
      }
    }
    if (!failed) return i;
    for (std::size_t j = from; j < i;) {
      fails_[j] = true;
      j += text_[j] == '\\' ? 2 : 1;
    }
    return std::string::npos;
  }

  const std::string& text_;
  Masked masked_;
  std::vector<bool> fails_;
};

// The values of query parameters ([?&;]name=value) with a secret name, or "code", become ***.
std::string maskQueryPairs(const std::string& text, JsonPairMasker::Masked masked) {
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  std::size_t copied = 0;
  std::size_t p = 0;
  while (p < n) {
    const char c = text[p];
    if (c != '?' && c != '&' && c != ';') {
      ++p;
      continue;
    }
    std::size_t equals = p + 1;
    while (equals < n && isNameChar(text[equals])) ++equals;
    if (equals == p + 1 || equals >= n || text[equals] != '=') {
      ++p;
      continue;
    }
    std::size_t end = equals + 1;
    while (end < n && text[end] != '&' && text[end] != '#' && text[end] != '"' && !isBlank(text[end])) ++end;
    const std::string name = text.substr(p + 1, equals - p - 1);
    out.append(text, copied, p - copied);
    if (masked(name) || name == "code") {
      out.append(text, p, equals + 1 - p);
      out += "***";
    } else {
      out.append(text, p, end - p);
    }
    copied = p = end;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

bool isSecretOrPersonal(const std::string& name) { return ConsoleLog::isSecretName(name) || ConsoleLog::isPersonalName(name); }

// Free text: e-mail addresses keep only their domain; numbers of a phone's length ("+" and seven or
// more digits, or seven to eleven digits beginning with 1, blanks and hyphens allowed inside) keep
// their last four digits.
std::string maskFreeText(const std::string& text) {
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  const auto isLocalChar = [](char c) { return isNameChar(c) || c == '+'; };
  while (i < n) {
    const char c = text[i];
    if (c == '@' && !out.empty() && isLocalChar(out.back()) && i + 1 < n && isNameChar(text[i + 1])) {
      while (!out.empty() && isLocalChar(out.back())) out.pop_back();
      out += "***@";
      ++i;
      continue;
    }
    const bool startsNumber = (c == '+' || isDigit(c)) && (out.empty() || !(isDigit(out.back()) || isNameChar(out.back())));
    if (startsNumber) {
      std::size_t j = c == '+' ? i + 1 : i;
      std::string digits;
      std::size_t last = j;
      while (j < n && (isDigit(text[j]) || ((text[j] == ' ' || text[j] == '-') && j + 1 < n && isDigit(text[j + 1]) && !digits.empty()))) {
        if (isDigit(text[j])) {
          digits += text[j];
          last = j + 1;
        }
        ++j;
      }
      const bool followedByName = last < n && isNameChar(text[last]);
      // A mobile number being typed is a phone too: from seven digits it says who it is.
      const bool phone = !followedByName && ((c == '+' && digits.size() >= 7 && digits.size() <= 15) ||
                                             (c != '+' && digits.size() >= 7 && digits.size() <= 11 && digits[0] == '1'));
      if (phone) {
        out += "***" + digits.substr(digits.size() - 4);
        i = last;
        continue;
      }
      out.append(text, i, last > i ? last - i : 1);
      i = last > i ? last : i + 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}
}  // namespace

std::string ConsoleLog::lineFor(const std::string& text) {
  std::string line = maskFreeText(maskQueryPairs(JsonPairMasker(text, isSecretOrPersonal).run(), isSecretOrPersonal));
  if (line.size() <= kMaxLineBytes) return line;
  // Cut on a character's start, so the line stays UTF-8.
  std::size_t cut = kMaxLineBytes;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t left = line.size() - cut;
  line.resize(cut);
  return line + "…(" + std::to_string(left) + " bytes more)";
}

void ConsoleLog::write(const std::string& line) {
  const std::string shown = lineFor(line);
  std::lock_guard<std::mutex> lock(consoleMutex());
  std::fprintf(stderr, "%s\n", shown.c_str());
  std::fflush(stderr);
}

std::string ConsoleLog::personal(const std::string&) { return "***"; }

bool ConsoleLog::isPersonalName(const std::string& name) {
  const std::string key = lower(name);
  static const char* const kPersonalParts[] = {"phone", "mobile", "mail", "udid", "device_id", "deviceid",
                                               "device_token", "imei", "id_card", "idcard"};
  for (const char* part : kPersonalParts) {
    if (key.find(part) != std::string::npos) return true;
  }
  return key == "tel";
}

bool ConsoleLog::isSecretName(const std::string& name) {
  const std::string key = lower(name);
  static const char* const kSecretParts[] = {"password", "passwd", "pwd",     "token",  "secret",
                                             "captcha",  "gesture", "sms",    "verify", "verification"};
  for (const char* part : kSecretParts) {
    if (key.find(part) != std::string::npos) return true;
  }
  // Keys that prove a device or a caller ("device_key").
  if (key == "key" || (key.size() > 4 && key.compare(key.size() - 4, 4, "_key") == 0)) return true;
  // Codes that prove identity; business outcome "code" and the tenant, app and page codes are not.
  return key == "code" ? false : (key.size() > 5 && key.compare(key.size() - 5, 5, "_code") == 0 &&
                                  key != "tenant_code" && key != "app_code" && key != "page_code" &&
                                  key != "erp_user_code" && key != "user_code");
}

std::string ConsoleLog::maskSecrets(const std::string& text) {
  return maskQueryPairs(JsonPairMasker(text, ConsoleLog::isSecretName).run(), ConsoleLog::isSecretName);
}
