#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/ValueFwd.h"

// The 35 emoji of the emotion panel travel as bracketed text codes ("[):]"); these turn a text
// one way or the other. Stateless, so any thread may call them.
class EaseConvertToCommonEmoticonsHelper final {
 public:
  // Each of the 35 emoji becomes its text code; every other character stays.
  static std::string convertToCommonEmoticons(std::string_view text);
  // Each of the 35 text codes becomes its emoji; null, anything but a text and the empty text
  // give "".
  static std::string convertToSystemEmoticons(const Value& value);

  EaseConvertToCommonEmoticonsHelper() = delete;
};
