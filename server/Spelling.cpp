/*
 * Builds both spellings in one pass over the name's code points: readingOf turns a Han character
 * into plain Latin text, and anything else goes lower-cased into both fields, so 张三 gives
 * "zhangsan" and "zs".
 */
#include "server/Spelling.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <memory>
#include <mutex>

namespace cfserver {

namespace {

// The transliterators are created on first use and kept for later calls; one lock covers both
// their creation and their use.
std::string readingOf(UChar32 c) {
  static std::mutex mutex;
  static std::unique_ptr<icu::Transliterator> toLatin;
  static std::unique_ptr<icu::Transliterator> plain;
  std::lock_guard<std::mutex> lock(mutex);
  if (!toLatin) {
    UErrorCode status = U_ZERO_ERROR;
    toLatin.reset(icu::Transliterator::createInstance("Han-Latin; NFD", UTRANS_FORWARD, status));
    status = U_ZERO_ERROR;
    plain.reset(icu::Transliterator::createInstance("[:Nonspacing Mark:] Remove; NFC; Lower", UTRANS_FORWARD, status));
  }
  if (!toLatin || !plain) return "";
  icu::UnicodeString text(c);
  toLatin->transliterate(text);
  // Has to come before plain removes the marks, or ü would end as u: 吕 gives lǚ, then lv.
  text.findAndReplace(icu::UnicodeString(u"u\u0308"), icu::UnicodeString(u"v"));
  plain->transliterate(text);
  text.trim();
  const int32_t space = text.indexOf(u' ');
  if (space > 0) text.truncate(space);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

Spelling spellingOf(const std::string& name) {
  Spelling spelling;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    // A character outside the basic plane takes two UTF-16 units.
    i += U16_LENGTH(c);
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(c, &status) == USCRIPT_HAN) {
      const std::string reading = readingOf(c);
      spelling.full += reading;
      if (!reading.empty()) spelling.initials += reading[0];
      continue;
    }
    std::string other;
    icu::UnicodeString(static_cast<UChar32>(u_tolower(c))).toUTF8String(other);
    spelling.full += other;
    spelling.initials += other;
  }
  return spelling;
}

}  // namespace cfserver
