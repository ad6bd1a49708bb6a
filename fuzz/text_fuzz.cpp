// Texts from servers and chats: UTF-16 helpers, emoji tests, search keys and the console's masking.
#include "app/chatkit/EaseEmoji.h"
#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/Value.h"

// Runs one text through the string helpers and traps when the UTF-16 length or the composed
// sequences disagree with the converted units.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  const std::u16string units = NSStringUtf16::toUtf16(input);
  if (NSStringUtf16::length(input) != units.size()) __builtin_trap();
  // Can land past the end on purpose: with 5 units, a first byte of 6 gives 6, and the substring
  // asked for starts at 3 with length 6.
  const std::size_t at = size == 0 ? 0 : data[0] % (units.size() + 2);
  (void)NSStringUtf16::substringWithRange(input, NSRange{at / 2, at});
  (void)NSStringUtf16::stringByReplacingCharactersInRange(input, NSRange{at / 2, at / 3}, "x");
  (void)NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(input, at);
  std::size_t covered = 0;
  // Each range must start where the last ended, so a gap or overlap traps here and a missing tail
  // after the loop.
  for (const NSRange& range : NSStringUtf16::composedCharacterSequences(units)) {
    if (range.location != covered) __builtin_trap();
    covered += range.length;
  }
  if (covered != units.size()) __builtin_trap();
  (void)EaseEmoji::stringContainsEmoji(input);
  (void)Utility::getSearchKeyword(Value(input));
  (void)ConsoleLog::maskSecrets(input);
  return 0;
}
