#include <nlohmann/json.hpp>

#include "app/core/NSString_VTCategory.h"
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

std::string trimBlanks(const std::string& text) {
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

Value Utility::getSearchKeyword(const Value& name) {
  Value keys = Value::array();
  if (!name.is_string()) return keys;
  const std::string& text = name.get_ref<const std::string&>();

  bool hasHan = false;
  const std::vector<std::string> parts = tokens(NSStringUtf16::toUtf16(text), &hasHan);
  if (hasHan) {
    std::vector<std::string> pinyin;
    for (const std::string& part : parts) pinyin.push_back(NSString_VTCategory::convertToPinYin(part));
    for (std::size_t k = 0; k < parts.size(); ++k) {
      std::string whole, spelled, initials;
      for (std::size_t i = k; i < parts.size(); ++i) {
        whole += parts[i];
        spelled += pinyin[i];
        if (!pinyin[i].empty()) initials += NSStringUtf16::substringToIndex(pinyin[i], 1);
      }
      keys.push_back(whole);
      keys.push_back(spelled);
      keys.push_back(initials);
    }
    return keys;
  }

  keys.push_back(text);
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t blank; (blank = text.find(' ', start)) != std::string::npos; start = blank + 1) {
    words.push_back(text.substr(start, blank - start));
  }
  words.push_back(text.substr(start));
  for (std::size_t k = 1; k < words.size(); ++k) {
    std::string joined;
    for (std::size_t i = k; i < words.size(); ++i) joined += (i > k ? " " : "") + words[i];
    keys.push_back(trimBlanks(joined));
  }
  return keys;
}
