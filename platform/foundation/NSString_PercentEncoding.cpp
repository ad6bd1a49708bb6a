/*
 * Converts between raw bytes and "%XX" escapes, one byte at a time with no regard for character
 * boundaries. The two encoders share escapeAllBut and differ only in the set of bytes they keep,
 * and the decoder reverses either one.
 */
#include "platform/foundation/NSString_PercentEncoding.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

template <typename Keep>
std::string escapeAllBut(std::string_view text, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // A plain char may be negative, and shifting it would index outside kHex. Byte 0xC3 gives
    // "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace

namespace NSString_PercentEncoding {

std::string stringByAddingPercentEncoding(std::string_view text) { return escapeAllBut(text, isUnreserved); }

std::string stringByAddingPercentEscapes(std::string_view text) {
  return escapeAllBut(text, [](unsigned char c) {
    // "%" is not in the kept set, so text that is already escaped is escaped again: "%20" becomes
    // "%2520".
    return isUnreserved(c) || std::string_view("!*'();:@&=+$,/?#[]").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plusIsSpace) {
      out.push_back(' ');
    } else if (text[i] == '%') {
      // Both digits must exist, so a text ending in "%" or "%4" is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // The decoded byte is not looked at again: "%2B" yields "+" even when plusIsSpace is set.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace NSString_PercentEncoding
