/*
 * Turns Han characters into plain Latin syllables with two ICU transliterators, one giving the
 * accented reading and one removing the marks. pinyinOfText walks UTF-8 text and asks
 * pinyinOfCharacter for each code point; results are remembered in one process-wide table. That
 * table's mutex covers the transliterators as well as the map.
 */
#include "app/core/HanziPinyin.h"

#include <unicode/translit.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Table {
  std::mutex mutex;
  std::unique_ptr<icu::Transliterator> toLatin;
  std::unique_ptr<icu::Transliterator> stripMarks;
  std::unordered_map<char32_t, std::string> readings;

  Table() {
    UErrorCode status = U_ZERO_ERROR;
    toLatin.reset(icu::Transliterator::createInstance("Han-Latin; NFD", UTRANS_FORWARD, status));
    // Without either transliterator the readings stay empty, and pinyinOfText then copies the
    // characters unchanged.
    if (U_FAILURE(status)) toLatin.reset();
    status = U_ZERO_ERROR;
    stripMarks.reset(icu::Transliterator::createInstance("[:Nonspacing Mark:] Remove; NFC; Lower", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) stripMarks.reset();
  }
};

Table& table() {
  static Table instance;
  return instance;
}

bool isHan(char32_t character) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(character), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

}  // namespace

std::string HanziPinyin::pinyinOfCharacter(char32_t character) {
  if (!isHan(character)) return {};
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (const auto it = t.readings.find(character); it != t.readings.end()) return it->second;
  std::string reading;
  if (t.toLatin && t.stripMarks) {
    icu::UnicodeString text(static_cast<UChar32>(character));
    // The NFD step leaves marks as separate code points, which the replacement below depends on.
    // It has to run before stripMarks, which would remove the diaeresis too: "lǚ" becomes "lv",
    // not "lu".
    t.toLatin->transliterate(text);
    // ü keeps its meaning as "v" once the marks are gone.
    text.findAndReplace(icu::UnicodeString(u"u\u0308"), icu::UnicodeString(u"v"));
    t.stripMarks->transliterate(text);
    text.trim();
    // A single character may come back with several readings; the first one counts.
    const int32_t space = text.indexOf(u' ');
    if (space > 0) text.truncate(space);
    // A character that comes back unchanged has no reading, so the result stays empty.
    if (!(text.length() == 1 && text.char32At(0) == static_cast<UChar32>(character))) text.toUTF8String(reading);
  }
  // Empty results are remembered too, so a character without a reading is not transliterated
  // again.
  t.readings.emplace(character, reading);
  return reading;
}

std::string HanziPinyin::pinyinOfText(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // Moves i past the sequence and sets c negative for malformed UTF-8. Those bytes are copied
    // from start to i as they stand, while "中A" gives "zhongA".
    U8_NEXT(text.data(), i, length, c);
    const std::string reading = c >= 0 ? pinyinOfCharacter(static_cast<char32_t>(c)) : std::string();
    if (!reading.empty()) {
      out += reading;
    } else {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}
