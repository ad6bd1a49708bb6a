#include <nlohmann/json.hpp>

#include "app/core/HanziPinyin.h"
#include "app/core/Utility.h"
#include "platform/foundation/NSStringUtf16.h"

namespace {

bool isHan(char16_t unit) { return unit >= 0x4E00 && unit <= 0x9FFF; }

// Each Chinese character is a token of its own; every run of other units between them is one token.
std::vector<std::string> tokens(const std::u16string& units, bool* hasHan) {
  std::vector<std::string> out;
  std::u16string run;
  for (const char16_t unit : units) {
    if (!isHan(unit)) {
      run += unit;
      continue;
    }
    *hasHan = true;
    if (!run.empty()) out.push_back(NSStringUtf16::fromUtf16(run));
    run.clear();
    out.push_back(NSStringUtf16::fromUtf16(std::u16string(1, unit)));
  }
  if (!run.empty()) out.push_back(NSStringUtf16::fromUtf16(run));
  return out;
}

// Search matches what a person types against the start of a key, so a tail key needs only its first
// units; without this cap every tail of a long text would be a copy of it (quadratic in time and
// memory for a crafted name).
constexpr std::size_t kTailKeyUnits = 64;

// The first kTailKeyUnits units of the text, never half a surrogate pair.
std::string capped(const std::u16string& units) {
  if (units.size() <= kTailKeyUnits) return NSStringUtf16::fromUtf16(units);
  std::size_t end = kTailKeyUnits;
  if (units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF) --end;
  return NSStringUtf16::fromUtf16(std::u16string_view(units).substr(0, end));
}

}  // namespace

Value Utility::getSearchKeyword(const Value& name) {
  Value keys = Value::array();
  if (!name.is_string()) return keys;
  const std::string& text = name.get_ref<const std::string&>();
  const std::u16string units = NSStringUtf16::toUtf16(text);

  bool hasHan = false;
  const std::vector<std::string> parts = tokens(units, &hasHan);
  if (hasHan) {
    std::vector<std::u16string> partUnits, pinyin, initial;
    for (const std::string& part : parts) {
      partUnits.push_back(NSStringUtf16::toUtf16(part));
      pinyin.push_back(NSStringUtf16::toUtf16(HanziPinyin::pinyinOfText(part)));
      // The first unit of the spelling; a character of two units has no first unit of its own.
      const bool single =
          !pinyin.back().empty() && !(pinyin.back()[0] >= 0xD800 && pinyin.back()[0] <= 0xDBFF);
      initial.push_back(single ? pinyin.back().substr(0, 1) : std::u16string());
    }
    // From each token on: the text, its spelling and the spelling's initials. The first keys are
    // whole; the tails stop once each of them is past the cap.
    for (std::size_t k = 0; k < parts.size(); ++k) {
      std::u16string whole, spelled, initials;
      // Every token adds a unit to the text, so a tail needs no more tokens than the cap.
      for (std::size_t i = k; i < parts.size() && (k == 0 || i - k < kTailKeyUnits); ++i) {
        if (k > 0 && whole.size() >= kTailKeyUnits && spelled.size() >= kTailKeyUnits &&
            initials.size() >= kTailKeyUnits) {
          break;
        }
        whole += partUnits[i];
        spelled += pinyin[i];
        initials += initial[i];
      }
      if (k == 0) {
        keys.push_back(NSStringUtf16::fromUtf16(whole));
        keys.push_back(NSStringUtf16::fromUtf16(spelled));
        keys.push_back(NSStringUtf16::fromUtf16(initials));
      } else {
        keys.push_back(capped(whole));
        keys.push_back(capped(spelled));
        keys.push_back(capped(initials));
      }
    }
    return keys;
  }

  // The whole text, then the text from each later word on without its blanks at either end.
  keys.push_back(text);
  const auto last = text.find_last_not_of(' ');
  for (std::size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', blank + 1)) {
    const auto begin = text.find_first_not_of(' ', blank + 1);
    if (begin == std::string::npos || last == std::string::npos || begin > last) {
      keys.push_back("");
      continue;
    }
    keys.push_back(capped(NSStringUtf16::toUtf16(
        std::string_view(text).substr(begin, std::min(last + 1 - begin, 4 * kTailKeyUnits)))));
  }
  return keys;
}
